/*
 * Runs an HTTPS server on the loopback interface that plays a web service for tests and keeps a
 * record of the requests it gets. Handle() reads a request into a FakeRequest, lets Answer() pick
 * the reply, stores the request, waits out any delay and then sends. Answer() prefers a scripted
 * reply; without one, ServiceAnswer() works on the profiles and devices held in memory. Server
 * threads and the test share this state, so m_mutex guards it. Start() has to succeed before
 * BaseUrl() is of use, and Stop() ends pending delays before it joins the thread.
 */
#include "tests/support/fake_web_service.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/support/test_certificates.h"

namespace
{
constexpr int kStartWaitMs = 5000;
constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Takes both letter cases. -1 marks a character that is no hexadecimal digit, which lets
// FormDecode() leave the "%" alone.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The HTML-form decoding that any web framework applies: "+" is a blank,
// "%XX" a byte; a "%" without two hexadecimal digits stays as it is.
std::string FormDecode(const std::string& strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        const char c = strText[i];
        if (c == '+')
        {
            strOut += ' ';
        }
        else if (c == '%' && i + 2 < strText.size() && HexValue(strText[i + 1]) >= 0 &&
                 HexValue(strText[i + 2]) >= 0)
        {
            // "%41" becomes 4 * 16 + 1 = 65, the letter A. The index then moves past both digits,
            // so they are not copied as text.
            strOut += static_cast<char>(HexValue(strText[i + 1]) * 16 + HexValue(strText[i + 2]));
            i += 2;
        }
        else
        {
            strOut += c;
        }
    }
    return strOut;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its name or value. Fields keep
// their order and duplicates. "a=1&b" gives a with "1" and b with an empty value, and only the
// first "=" of a pair separates, so "a=b=c" gives a with "b=c".
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& strBody)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t nStart = 0;
    // With "<=" a trailing "&" still yields one empty pair: for "a=1&" the start reaches 4, the
    // size of the text. An empty body is excluded and yields no fields.
    while (nStart <= strBody.size() && !strBody.empty())
    {
        size_t nEnd = strBody.find('&', nStart);
        if (nEnd == std::string::npos)
            nEnd = strBody.size();
        const std::string strPair = strBody.substr(nStart, nEnd - nStart);
        const size_t nEquals = strPair.find('=');
        if (nEquals == std::string::npos)
            fields.emplace_back(FormDecode(strPair), std::string());
        else
            fields.emplace_back(FormDecode(strPair.substr(0, nEquals)),
                                FormDecode(strPair.substr(nEquals + 1)));
        nStart = nEnd + 1;
    }
    return fields;
}

std::string Md5Hex(const std::string& strText)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nSize = 0;
    EVP_Digest(strText.data(), strText.size(), digest, &nSize, EVP_md5(), nullptr);
    std::string strHex;
    char szByte[3];
    for (unsigned int i = 0; i < nSize; ++i)
    {
        // Two digits and the terminator fill szByte. The 16 digest bytes give 32 lower-case
        // characters.
        std::snprintf(szByte, sizeof szByte, "%02x", digest[i]);
        strHex += szByte;
    }
    return strHex;
}

// Computes the digest over the decoded values, joined in this fixed order with their labels; a
// missing field counts as empty. The result is only noted in the request for the test to check and
// does not change the reply. The comparison is exact, so upper-case digits do not match.
void CheckRegistrationDigest(FakeRequest& request)
{
    request.bMd5Present = request.HasField("md5");
    const std::string strSigned =
        "username=" + request.Field("username") + "&email=" + request.Field("email") +
        "&password=" + request.Field("password") + "&cfmPassword=" + request.Field("cfmPassword") +
        "&ts=" + request.Field("ts") + "&salt=" + request.Field("salt");
    request.bMd5Ok = request.bMd5Present && Md5Hex(strSigned) == request.Field("md5");
}

// Text that is no JSON object parses to an empty one, so the reply then holds the apiName alone.
// An apiName already in the text is overwritten.
std::string JsonWithApiName(const std::string& strObject, const std::string& strApiName)
{
    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(strObject)).object();
    object.insert(QStringLiteral("apiName"), QString::fromStdString(strApiName));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string CompactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject Result(int nResult)
{
    QJsonObject object;
    object.insert(QStringLiteral("result"), nResult);
    return object;
}

// Codes of the service's answers.
constexpr int kServiceOk = 0;
constexpr int kNameTooLong = 1;
// Answers a missing session, an unknown profile or one that is no JSON object, an empty profile
// name or device number, a device bound twice and the unbinding of an unknown one.
constexpr int kServiceRefused = 5;

bool IsJsonObjectText(const std::string& strText)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(strText), &error);
    // An array is valid JSON too, so the absence of a parse error is not enough.
    return error.error == QJsonParseError::NoError && document.isObject();
}

// Pads a JSON object to exactly nBytes. With the name "a" the frame takes 22 + 2 = 24 bytes, so
// 100 bytes need 76 of padding.
std::string OversizeJson(const std::string& strApiName, size_t nBytes)
{
    const std::string strHead = "{\"apiName\":\"" + strApiName + "\",\"pad\":\"";
    const std::string strTail = "\"}";
    // The sizes are unsigned, so the comparison comes first: a request below the frame size would
    // wrap to a huge number. It gets the bare frame instead, which is longer than asked.
    const size_t nPad =
        nBytes > strHead.size() + strTail.size() ? nBytes - strHead.size() - strTail.size() : 0;
    return strHead + std::string(nPad, 'x') + strTail;
}
}  // namespace

bool FakeRequest::HasField(const std::string& strName) const
{
    for (const auto& field : fields)
    {
        if (field.first == strName)
            return true;
    }
    return false;
}

// Returns the first match when a name repeats. A missing field and an empty one look the same
// here; HasField() tells them apart.
std::string FakeRequest::Field(const std::string& strName) const
{
    for (const auto& field : fields)
    {
        if (field.first == strName)
            return field.second;
    }
    return std::string();
}

std::vector<std::string> FakeRequest::FieldNames() const
{
    std::vector<std::string> names;
    for (const auto& field : fields)
        names.push_back(field.first);
    return names;
}

// The NOTE value is itself the text of a JSON array, hence the doubly escaped quotes.
const char* const FakeWebService::kUpdateReply =
    "{\"Status\":\"success\",\"Version\":\"3.1.3\","
    "\"NOTE\":\"[\\\"Faster slicing\\\",\\\"Fewer crashes\\\"]\","
    "\"URL\":\"https://www.example.invalid/download/orvel-3.1.3\"}";
const char* const FakeWebService::kBannerReply =
    "[{\"url\":\"https://www.example.invalid/news/1\","
    "\"path\":\"https://www.example.invalid/news/1.png\"}]";
const char* const FakeWebService::kVideoReply =
    "[{\"title\":\"Levelling the platform\","
    "\"url_pic\":\"https://www.example.invalid/videos/1.png\","
    "\"url\":\"https://www.example.invalid/videos/1\"}]";

// Fills in the standard pages, which ScriptPath() can replace later. m_pCertificates is a plain
// pointer in both cases: it refers either to the shared trusted set or to a set made here and
// owned by m_pOwnCertificates.
FakeWebService::FakeWebService(Trust trust)
{
    const std::pair<const char*, const char*> pages[] = {
        {"/update/", kUpdateReply},
        {"/banner/", kBannerReply},
        {"/face/index.php", kVideoReply},
    };
    for (const auto& page : pages)
    {
        FakeReply reply;
        reply.strBody = page.second;
        m_pathReplies[page.first] = reply;
    }

    if (trust == Trust::Trusted)
    {
        m_pCertificates = &TestCertificates::Trusted();
    }
    else
    {
        m_pOwnCertificates = std::make_unique<TestCertificates>();
        m_pCertificates = m_pOwnCertificates.get();
    }
}

FakeWebService::~FakeWebService()
{
    Stop();
}

// Stops a running server first, so it can be called again. The port is newly chosen on each start,
// so BaseUrl() has to be read afterwards. On a false return after the wait the thread may still
// run, and Stop() joins it.
bool FakeWebService::Start()
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stop() leaves the flag set. If it stayed so, Wait() would return at once and scripted
        // delays would have no effect.
        m_bStopping = false;
    }
    m_pServer = std::make_unique<httplib::SSLServer>(m_pCertificates->ServerCertificate(),
                                                     m_pCertificates->ServerKey());
    if (!m_pServer->is_valid())
        return false;
    // An idle connection is kept for one second only, so it does not hold a server thread for
    // longer.
    m_pServer->set_keep_alive_timeout(1);
    m_pServer->Get(".*", [this](const httplib::Request& request, httplib::Response& response)
                   { Handle(request, response, nullptr); });
    // The variant with a content reader leaves reading the body to Handle(), which can then
    // collect multipart parts in the order they arrive.
    m_pServer->Post(
        ".*", [this](const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) { Handle(request, response, &reader); });
    m_nPort = m_pServer->bind_to_any_port("127.0.0.1");
    if (m_nPort <= 0)
        return false;
    m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
    // Stop() only reaches a server that runs; wait until it does.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (!m_pServer->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_pServer->is_running();
}

// The order matters. The flag is set under the lock and announced first, so that handlers held in
// Wait() return instead of prolonging the join. The server object goes last, because the thread
// uses it until it has ended. A second call finds nothing left to stop.
void FakeWebService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_stopped.notify_all();
    if (m_pServer)
        m_pServer->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_pServer.reset();
}

// m_nPort keeps its value, so BaseUrl() still names the port that no longer listens.
void FakeWebService::Refuse()
{
    Stop();
}

QString FakeWebService::BaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_nPort);
}

// The reply stays in force for later calls of that name until it is replaced, and it takes the
// place of the built-in answer.
void FakeWebService::ScriptApi(const std::string& strApiName, FakeReply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_apiReplies[strApiName] = std::move(reply);
}

void FakeWebService::ScriptApi(const std::string& strApiName, const std::string& strJsonObject)
{
    FakeReply reply;
    reply.strBody = strJsonObject;
    ScriptApi(strApiName, std::move(reply));
}

// Applies to requests without an apiName; one that has it is answered by name whatever its path.
void FakeWebService::ScriptPath(const std::string& strPath, FakeReply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathReplies[strPath] = std::move(reply);
}

// Stores the profile directly, without the checks on name and content that a profile sent by
// request goes through.
void FakeWebService::SetProfile(const std::string& strSession, const std::string& strName,
                                const std::string& strProfile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_profiles[strSession][strName] = strProfile;
}

std::map<std::string, std::string> FakeWebService::Profiles(const std::string& strSession) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // find() instead of [] keeps the lookup from adding an empty session to the map, which this
    // const method could not do anyway.
    const auto it = m_profiles.find(strSession);
    return it == m_profiles.end() ? std::map<std::string, std::string>() : it->second;
}

// Devices are one list for all sessions, whereas profiles are kept per session.
void FakeWebService::SetDevices(std::vector<std::string> devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = std::move(devices);
}

std::vector<std::string> FakeWebService::Devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

std::vector<FakeRequest> FakeWebService::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, since server threads may add requests as soon as the lock is released.
    return m_requests;
}

size_t FakeWebService::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

std::vector<std::string> FakeWebService::ApiNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    // One entry per request in the order recorded, an empty one for a request without an apiName.
    for (const FakeRequest& request : m_requests)
        names.push_back(request.strApiName);
    return names;
}

void FakeWebService::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

void FakeWebService::Handle(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader* pReader)
{
    FakeRequest record;
    record.strMethod = request.method;
    record.strPath = request.path;
    record.strTarget = request.target;
    record.strContentType = request.get_header_value("Content-Type");
    if (pReader && request.is_multipart_form_data())
    {
        (*pReader)(
            [&record](const httplib::MultipartFormData& part)
            {
                // Called once at the start of a part; the second callback then appends content to
                // the last part, possibly in several pieces. Returning true keeps the reading
                // going.
                record.parts.push_back(
                    FakePart{part.name, part.filename, part.content_type, std::string()});
                return true;
            },
            [&record](const char* pData, size_t nSize)
            {
                if (!record.parts.empty())
                    record.parts.back().strContent.append(pData, nSize);
                return true;
            });
    }
    else if (pReader)
    {
        (*pReader)(
            [&record](const char* pData, size_t nSize)
            {
                record.strBody.append(pData, nSize);
                return true;
            });
    }
    else
    {
        record.strBody = request.body;
    }
    // Compares the beginning only, so a content type followed by "; charset=UTF-8" counts as a
    // form too.
    if (record.strContentType.rfind(kFormType, 0) == 0)
        record.fields = ParseForm(record.strBody);
    // The form field wins over the query parameter. A multipart body fills no fields, so its name
    // can come only from the query.
    record.strApiName =
        record.HasField("apiName") ? record.Field("apiName") : request.get_param_value("apiName");
    if (record.strApiName == "register")
        CheckRegistrationDigest(record);

    const FakeReply reply = Answer(record);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the delay, so a test can see the request while its reply is still held
        // back. Any change to profiles or devices has already happened by then.
        m_requests.push_back(record);
    }
    Wait(reply.nDelayMs);
    response.status = reply.nStatus;
    if (!reply.strLocation.empty())
        response.set_header("Location", reply.strLocation);
    response.set_content(reply.strBody, reply.strContentType.c_str());
}

// Holds m_mutex throughout, including the call of ServiceAnswer(), so neither may call a public
// method that locks it again. The reply is a copy, so the delay and the sending need no lock.
FakeReply FakeWebService::Answer(const FakeRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!request.strApiName.empty())
    {
        const auto it = m_apiReplies.find(request.strApiName);
        FakeReply reply = it != m_apiReplies.end() ? it->second : FakeReply();
        // The return value is not needed: for a call it does not know, the body keeps its default
        // and gets only the apiName added below.
        if (it == m_apiReplies.end())
            ServiceAnswer(request, reply.strBody);
        // An oversize reply wins over the scripted body and over bRaw. A raw body is sent exactly
        // as given, without an apiName.
        if (reply.nOversizeBytes > 0)
            reply.strBody = OversizeJson(request.strApiName, reply.nOversizeBytes);
        else if (!reply.bRaw)
            reply.strBody = JsonWithApiName(reply.strBody, request.strApiName);
        return reply;
    }
    const auto it = m_pathReplies.find(request.strPath);
    if (it == m_pathReplies.end())
    {
        FakeReply missing;
        missing.nStatus = 404;
        missing.strBody = "no such page";
        missing.strContentType = "text/plain";
        return missing;
    }
    FakeReply reply = it->second;
    if (reply.nOversizeBytes > 0)
        reply.strBody = OversizeJson(std::string(), reply.nOversizeBytes);
    return reply;
}

// Expects m_mutex to be held by the caller. Returns false and leaves strJson alone when the name
// is none of the built-in calls.
bool FakeWebService::ServiceAnswer(const FakeRequest& request, std::string& strJson)
{
    const std::string& strApi = request.strApiName;
    if (strApi == "createTicket")
    {
        QJsonObject ticket;
        // The result is the text "0" here, while the other answers carry it as a number.
        ticket.insert(QStringLiteral("result"), QStringLiteral("0"));
        ticket.insert(QStringLiteral("ticketId"), ++m_nTickets);
        strJson = CompactJson(ticket);
        return true;
    }

    const std::string strSession = request.Field("tranId");
    const std::string strName = request.Field("profileName");
    const std::string strSn = request.Field("sn");
    if (strApi == "listPrintProfiles" || strApi == "getPrintProfile" ||
        strApi == "addOrUpdatePrintProfile" || strApi == "delPrintProfile")
    {
        if (strSession.empty())
        {
            strJson = CompactJson(Result(kServiceRefused));
            return true;
        }
        // Creates an empty entry for a session seen for the first time, so its list is empty
        // rather than refused.
        std::map<std::string, std::string>& profiles = m_profiles[strSession];
        QJsonObject answer = Result(kServiceOk);
        if (strApi == "listPrintProfiles")
        {
            QJsonArray names;
            for (const auto& profile : profiles)
                names.append(QString::fromStdString(profile.first));
            // The names come as the text of a JSON array.
            answer.insert(QStringLiteral("profiles"),
                          QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
        }
        else if (strApi == "getPrintProfile")
        {
            const auto it = profiles.find(strName);
            if (it == profiles.end())
            {
                answer = Result(kServiceRefused);
            }
            else
            {
                answer.insert(QStringLiteral("profileName"), QString::fromStdString(it->first));
                answer.insert(QStringLiteral("profileString"), QString::fromStdString(it->second));
            }
        }
        else if (strApi == "addOrUpdatePrintProfile")
        {
            const std::string strProfile = request.Field("profileString");
            // Counts the UTF-16 units of a QString, not bytes, so an accented letter that takes
            // two bytes in UTF-8 counts once. The length is tested first and has its own code,
            // even if the content is invalid as well.
            if (static_cast<size_t>(QString::fromStdString(strName).size()) > kMaxProfileName)
                answer = Result(kNameTooLong);
            else if (strName.empty() || !IsJsonObjectText(strProfile))
                answer = Result(kServiceRefused);
            else
                profiles[strName] = strProfile;
        }
        else if (profiles.erase(strName) == 0)
        {
            answer = Result(kServiceRefused);
        }
        strJson = CompactJson(answer);
        return true;
    }

    if (strApi == "getMyDeviceList" || strApi == "bindDevice" || strApi == "unbindDevice")
    {
        if (strSession.empty())
        {
            strJson = CompactJson(Result(kServiceRefused));
            return true;
        }
        QJsonObject answer = Result(kServiceOk);
        // Looked up once for both changes: bindDevice refuses a number that is found, unbindDevice
        // one that is not.
        const auto it = std::find(m_devices.begin(), m_devices.end(), strSn);
        if (strApi == "getMyDeviceList")
        {
            QJsonArray devices;
            for (const std::string& strDevice : m_devices)
            {
                QJsonObject device;
                device.insert(QStringLiteral("sn"), QString::fromStdString(strDevice));
                devices.append(device);
            }
            answer.insert(QStringLiteral("devices"), devices);
        }
        else if (strApi == "bindDevice")
        {
            if (strSn.empty() || it != m_devices.end())
                answer = Result(kServiceRefused);
            else
                m_devices.push_back(strSn);
        }
        else if (it == m_devices.end())
        {
            answer = Result(kServiceRefused);
        }
        else
        {
            m_devices.erase(it);
        }
        strJson = CompactJson(answer);
        return true;
    }
    return false;
}

void FakeWebService::Wait(int nDelayMs)
{
    if (nDelayMs <= 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waiting releases the lock, so other requests are served meanwhile. The condition also covers
    // a stop that came before the wait began, and it ignores wake-ups without cause.
    m_stopped.wait_for(lock, std::chrono::milliseconds(nDelayMs), [this] { return m_bStopping; });
}

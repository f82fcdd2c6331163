#pragma once

// A stand-in for the maker's web service: an HTTPS server on 127.0.0.1 at a
// free port, with a certificate from a test authority (TestCertificates). It
// records every request (method, path, raw body, form fields and multipart
// parts in the order they came) and answers by script: API calls, known by
// their "apiName" field or query parameter, with a JSON object that echoes
// "apiName"; other paths with a scripted reply. Replies can be delayed, sent
// with a chosen status or oversized; Refuse() closes the port.
//
// Unless a script says otherwise, it also acts as the service: print
// profiles are kept per session id ("tranId"), bound printers in one list,
// "createTicket" accepts every ticket, and the update, banner and video
// pages have replies of their own (kUpdateReply, kBannerReply,
// kVideoReply).
//
// It runs its own threads: the tests' event loop stays free to deliver the
// client's replies.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TestCertificates;
namespace httplib
{
class SSLServer;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

// One part of a multipart body, from its headers: the name and file name of
// its Content-Disposition and its Content-Type (empty when it has none).
struct FakePart
{
    std::string strName;
    std::string strFileName;
    std::string strContentType;
    std::string strContent;

    size_t Length() const { return strContent.size(); }
};

struct FakeRequest
{
    std::string strMethod;
    std::string strPath;         // without the query
    std::string strTarget;       // path and query as sent
    std::string strContentType;  // the request's header
    std::string strBody;         // raw bytes
    // Fields of a form body, decoded as a standard HTML-form decoder does
    // ("+" is a blank), in the order they came.
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<FakePart> parts;
    std::string strApiName;
    // For "register": whether "md5" was present and matched the digest of
    // the signed text made from the other fields.
    bool bMd5Present = false;
    bool bMd5Ok = false;

    bool HasField(const std::string& strName) const;
    // The first field of that name, or empty.
    std::string Field(const std::string& strName) const;
    std::vector<std::string> FieldNames() const;
};

struct FakeReply
{
    int nStatus = 200;
    // The body; for a scripted API call a JSON object to which "apiName" is
    // added (an empty text stands for {}).
    std::string strBody;
    std::string strContentType = "application/json";
    // The answer is held back this long (cut short when the service stops).
    int nDelayMs = 0;
    // Non-zero: the body is a JSON object padded to this many bytes.
    size_t nOversizeBytes = 0;
    // For a scripted API call: send strBody exactly as it is.
    bool bRaw = false;
    // Non-empty: sent as the "Location" header (with a 3xx status, a
    // redirect).
    std::string strLocation;
};

class FakeWebService
{
public:
    // The pages' own replies.
    static const char* const kUpdateReply;
    static const char* const kBannerReply;
    static const char* const kVideoReply;
    // Longest profile name the service takes; a longer one is refused with
    // "result" 1.
    static constexpr size_t kMaxProfileName = 46;

    enum class Trust
    {
        // A certificate from the authority that the tests trust.
        Trusted,
        // A certificate from an authority of its own that nobody trusts.
        Untrusted,
    };

    explicit FakeWebService(Trust trust = Trust::Trusted);
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    // Starts listening on 127.0.0.1 at a free port; false when it cannot.
    bool Start();
    // Stops and waits for the server's threads; held-back answers end early.
    void Stop();
    // Stops listening but keeps the port number: connections are refused.
    void Refuse();

    int Port() const { return m_nPort; }
    // "https://127.0.0.1:<port>"
    QString BaseUrl() const;

    // The answer to every call whose "apiName" is strApiName: by default the
    // JSON object {"apiName": <name>}.
    void ScriptApi(const std::string& strApiName, FakeReply reply);
    // Shorthand: a 200 answer with this JSON object.
    void ScriptApi(const std::string& strApiName, const std::string& strJsonObject);
    // The answer to requests of this path that name no scripted API call; by
    // default a 404.
    void ScriptPath(const std::string& strPath, FakeReply reply);

    // The profiles kept for a session: name to profile text.
    void SetProfile(const std::string& strSession, const std::string& strName,
                    const std::string& strProfile);
    std::map<std::string, std::string> Profiles(const std::string& strSession) const;
    // The serial numbers of the bound printers, in the order they were bound.
    void SetDevices(std::vector<std::string> devices);
    std::vector<std::string> Devices() const;

    std::vector<FakeRequest> Requests() const;
    size_t RequestCount() const;
    // The "apiName" of each request so far, in order.
    std::vector<std::string> ApiNames() const;
    void ClearRequests();

private:
    void Handle(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* pReader);
    FakeReply Answer(const FakeRequest& request);
    // The service's own answer to an API call no script names; false when
    // it has none.
    bool ServiceAnswer(const FakeRequest& request, std::string& strJson);
    void Wait(int nDelayMs);

    std::unique_ptr<TestCertificates> m_pOwnCertificates;
    const TestCertificates* m_pCertificates = nullptr;
    std::unique_ptr<httplib::SSLServer> m_pServer;
    std::thread m_thread;
    int m_nPort = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_bStopping = false;
    std::vector<FakeRequest> m_requests;
    std::map<std::string, FakeReply> m_apiReplies;
    std::map<std::string, FakeReply> m_pathReplies;
    std::map<std::string, std::map<std::string, std::string>> m_profiles;
    std::vector<std::string> m_devices;
    int m_nTickets = 0;
};

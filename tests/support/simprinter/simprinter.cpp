/*
 * Simulates a printer's command interpreter: one command's bytes go in, the printer's state
 * changes and the answer payloads come out. OnCommand holds the state's mutex while it logs the
 * command, applies faults to the arriving bytes, lets a Command object answer and applies faults
 * to the answers. Commands starting with 'E' go to Extended, which passes task files on to
 * TaskFile; the others go to Classic, which passes ROM commands on to Rom. Tests set variables,
 * scripts and faults through the accessors at the end, which take the same mutex. A malformed
 * command gives no answer and is reported once the mutex is released.
 */
#include "tests/support/simprinter/simprinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "comm/printerrecord.h"
#include "comm/taskfiles.h"
#include "foundation/binio.h"

namespace
{

// Guards the one handler that all printers share; each printer's own state has a separate mutex.
std::mutex g_handlerMutex;

// The handler is built on first use, so its construction does not depend on the order of static
// objects. Callers hold g_handlerMutex while they use the reference.
SimPrinter::MalformedHandler& Handler()
{
    static SimPrinter::MalformedHandler handler;
    return handler;
}

void ReportMalformed(const std::string& strWhy)
{
    // The handler is copied under the lock and called outside it, so it may itself call
    // SetMalformedHandler without a deadlock.
    SimPrinter::MalformedHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_handlerMutex);
        handler = Handler();
    }
    if (handler)
        handler(strWhy);
    else
        std::fprintf(stderr, "SimPrinter: %s\n", strWhy.c_str());
}

// Shows at most nMax bytes, three characters each, so that a long command does not flood the
// message.
std::string HexText(const std::string& strBytes, size_t nMax = 16)
{
    std::string strText;
    char szByte[4];
    for (size_t i = 0; i < strBytes.size() && i < nMax; ++i)
    {
        std::snprintf(szByte, sizeof szByte, "%02X ", static_cast<unsigned char>(strBytes[i]));
        strText += szByte;
    }
    return strText;
}

// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0f. FloatToBits is the
// way back, and both let float values live in the integer variables.
float BitsToFloat(int32_t nBits)
{
    float f;
    std::memcpy(&f, &nBits, sizeof f);
    return f;
}

int32_t FloatToBits(float f)
{
    int32_t n;
    std::memcpy(&n, &f, sizeof n);
    return n;
}

// Returns the value at the cursor and moves on, but stays on the last one: {2, 2, 3} reads as 2,
// 2, 3, 3 and so on. Values must not be empty.
int32_t NextScriptValue(SimScript& script)
{
    const int32_t nValue = script.Values[script.nNext];
    if (script.nNext + 1 < script.Values.size())
        ++script.nNext;
    return nValue;
}

std::string Int32Bytes(int32_t nValue)
{
    std::string out;
    ByteWriter(out).I32(nValue);
    return out;
}

// Frames an extended answer: 'E', the subcommand, the payload's length as 32 bits, then the
// payload. A standard answer is the same frame around one 32-bit code, so its length field is 4.
std::string ExtendedAnswer(uint8_t nSub, const std::string& strPayload)
{
    std::string out;
    ByteWriter(out).U8('E').U8(nSub).I32(static_cast<int32_t>(strPayload.size()));
    out += strPayload;
    return out;
}

std::string StandardAnswer(uint8_t nSub, int32_t nCode)
{
    return ExtendedAnswer(nSub, Int32Bytes(nCode));
}

// Reads a text field that ends at its first zero byte or, without one, after nMax bytes. The
// caller has to make sure that nMax bytes exist.
std::string FieldText(const char* pField, size_t nMax)
{
    size_t n = 0;
    while (n < nMax && pField[n] != 0)
        ++n;
    return std::string(pField, n);
}

// Operations the extended firmware runs after answering their command, with
// the operation variable that reports their end.
int32_t OperationOf(uint8_t nSub)
{
    switch (nSub)
    {
        case 0x0C:
            return 350;
        case 0x15:
            return 353;
        case 0x0D:
            return 351;
        case 0x0E:
            return 352;
        case 0x1E:
            return 315;
        case '!':
            return 316;
        case ')':
            return 321;
        case '*':
            return 332;
        case 'P':
            return 327;
        case 'Q':
            return 328;
        case 'R':
            return 329;
        case '8':
            return 326;
        default:
            // Zero means that the subcommand starts no operation; Extended checks for it where
            // only some of the subcommands sharing a case have one.
            return 0;
    }
}

// One command being answered.
class Command
{
public:
    // Both arguments are kept as references: the state's mutex must be held and the command string
    // must live for as long as this object is used.
    Command(SimPrinterState& state, const std::string& strCmd) : s(state), cmd(strCmd) {}

    // The answers, or none with a reason in strMalformed.
    std::vector<std::string> Answer();
    // This text, not the empty list, marks a malformed command: some valid commands, such as '/'
    // and 'c', have no answer either.
    std::string strMalformed;

private:
    // Has to pass before Byte, I32 or F32 read at a fixed offset, since these do not check. It
    // sets only a lower limit, so a command with padding behind it passes.
    bool Need(size_t nBytes)
    {
        if (cmd.size() >= nBytes)
            return true;
        strMalformed = "command shorter than its layout (" + std::to_string(cmd.size()) + " of " +
                       std::to_string(nBytes) + " bytes): " + HexText(cmd);
        return false;
    }
    void Unknown() { strMalformed = "unknown command: " + HexText(cmd); }
    uint8_t Byte(size_t i) const { return static_cast<uint8_t>(cmd[i]); }
    int32_t I32(size_t nOffset) const
    {
        return ByteReader::FromLittleEndian<int32_t>(
            reinterpret_cast<const unsigned char*>(cmd.data()) + nOffset);
    }
    float F32(size_t nOffset) const { return BitsToFloat(I32(nOffset)); }
    // A digit parameter: the number plus '0'.
    bool DigitAt(size_t i, int nLimit, int& n)
    {
        // The digits do not stop at '9': 12 arrives as '<' (48 + 12 = 60), and a limit of 100
        // allows bytes up to 147.
        n = Byte(i) - '0';
        if (n >= 0 && n < nLimit)
            return true;
        strMalformed = "digit parameter out of range: " + HexText(cmd);
        return false;
    }

    int32_t ReadVar(int n);
    int32_t ReadSysVar(int32_t n);
    // Counts commands into the command buffer; false on an overflow.
    bool Hold(int32_t nCommands);
    bool SwitchClosed() const;
    void StartProbeProgram();
    void WriteVar(int n, int32_t nValue);
    void StartOperation(int32_t nOperateVar);
    std::string InfoAnswer() const;
    std::string StatusAnswer() const;
    std::string TextPart(const std::string& strText, int32_t nPart) const;
    std::string JobListText(bool bHistory) const;
    std::string WifiListText() const;
    std::string NetworkJson() const;
    std::vector<SimJob>::iterator FindJob(int32_t nId);

    std::vector<std::string> Classic();
    std::vector<std::string> Extended();
    std::vector<std::string> TaskFile(uint8_t nSub);
    std::vector<std::string> Rom();
    // Starts an operation with the given script unless the test scripted it.
    void StartOperationWith(int32_t nOperateVar, std::vector<int32_t> values);
    void AddJob(std::vector<SimTaskFile> tasks);

    SimPrinterState& s;
    const std::string& cmd;
};

// A scripted value is also stored in Vars, so StatusAnswer and Var see what was read last. Only
// this read moves the script on.
int32_t Command::ReadVar(int n)
{
    auto it = s.VarScripts.find(n);
    if (it != s.VarScripts.end() && !it->second.Values.empty())
        s.Vars[n] = NextScriptValue(it->second);
    return s.Vars[n];
}

// Looks the variable up without inserting it: one that was never set reads as 0 and leaves no
// entry behind.
int32_t Command::ReadSysVar(int32_t n)
{
    auto it = s.SysVarScripts.find(n);
    if (it != s.SysVarScripts.end() && !it->second.Values.empty())
        s.SysVars[n] = NextScriptValue(it->second);
    auto value = s.SysVars.find(n);
    return value != s.SysVars.end() ? value->second : 0;
}

bool Command::Hold(int32_t nCommands)
{
    // A capacity of zero or less turns the counting off. Otherwise 500 places held of 512 take 12
    // more records, while 13 more make 513 and the command is reported as an overflow.
    if (s.nBufferCapacity <= 0)
        return true;
    s.nBufferHeld += nCommands;
    if (s.nBufferHeld <= s.nBufferCapacity)
        return true;
    strMalformed = "command buffer overflow: " + std::to_string(s.nBufferHeld) + " of " +
                   std::to_string(s.nBufferCapacity) + " places";
    return false;
}

// The third axis counts downwards in steps, so -1000 steps at 100 steps per mm is a height of 10
// mm. StartProbeProgram applies the same sign when it sets the axis.
double PlatformHeightOf(const SimPrinterState& s)
{
    return -s.AxisSteps[2] / double(s.Config.fStepsPerMM[2]);
}

bool Command::SwitchClosed() const
{
    const double x = s.AxisSteps[0] / double(s.Config.fStepsPerMM[0]);
    const double y = s.AxisSteps[1] / double(s.Config.fStepsPerMM[1]);
    // A hair below the plane counts as touching: the jog steps are whole
    // axis steps.
    const bool bTouching = PlatformHeightOf(s) >= s.Platform.ContactAt(x, y) - 1e-9;
    // bTouchHigh picks the level that stands for contact: when it is set, touching reads as
    // closed; when it is clear, touching reads as open.
    return bTouching == s.Platform.bTouchHigh;
}

// Plays out a probing run in one go: the axis jumps to its end height at once, and only variable 0
// makes the run seem to take time. Nothing happens unless the platform is simulated and the
// program buffer holds an IFCOMMAND record.
void Command::StartProbeProgram()
{
    if (!s.Platform.bEnabled ||
        std::none_of(s.ProgramBuffer.begin(), s.ProgramBuffer.end(),
                     [](const MotionCmd& c) { return c.CmdType == IFCOMMAND; }))
        return;
    const double x = s.AxisSteps[0] / double(s.Config.fStepsPerMM[0]);
    const double y = s.AxisSteps[1] / double(s.Config.fStepsPerMM[1]);
    const double dContact = s.Platform.ContactAt(x, y);
    const bool bTouches = dContact <= s.Platform.dProbeRange;
    // A contact at 3 mm within a range of 5 mm puts the axis at -300 steps for 100 steps per mm. A
    // contact at 8 mm is out of range, so the platform stops at 5 mm without touching.
    const double dHeight = bTouches ? dContact : s.Platform.dProbeRange;
    s.AxisSteps[2] = static_cast<int32_t>(std::lround(-dHeight * s.Config.fStepsPerMM[2]));
    // Stays set after a touch as well; the 'S' command clears it together with the script on
    // variable 0.
    s.Platform.bProbing = true;
    // Running for two reads, then idle once it has touched; running until
    // stopped when it never does.
    s.VarScripts[0] =
        SimScript{bTouches ? std::vector<int32_t>{2, 2, 3} : std::vector<int32_t>{2}, 0};
}

void Command::WriteVar(int n, int32_t nValue)
{
    s.Vars[n] = nValue;
    // Without this, the next 'v' read would take the script's value and overwrite the one just
    // written.
    s.VarScripts.erase(n);
    // Writing variable 84 can switch an output whose state is kept as a bit of variable 86. The
    // value 0x1034F sets bit 3 there, and 0x0034F clears it.
    if (n == 84 && (nValue & 0xFF) == 0x4F)
    {
        // Output ports from 100 on: port - 100 in bits 8 to 15, on in bit 16.
        const int nBit = (nValue >> 8) & 0xFF;
        // The port field reaches 255, but variable 86 has 32 bits, and a shift by 32 or more is
        // undefined.
        if (nBit < 32)
        {
            const uint32_t nMask = 1u << nBit;
            uint32_t nBits = static_cast<uint32_t>(s.Vars[86]);
            nBits = (nValue & 0x10000) ? (nBits | nMask) : (nBits & ~nMask);
            s.Vars[86] = static_cast<int32_t>(nBits);
        }
    }
}

// Starts an operation by putting a script on its variable. By default the first read gives 1 and
// the later ones 0; a script set with ScriptOperation takes the place of that and serves every
// later start too.
void Command::StartOperation(int32_t nOperateVar)
{
    auto it = s.OperationScripts.find(nOperateVar);
    std::vector<int32_t> values =
        it != s.OperationScripts.end() ? it->second : std::vector<int32_t>{1, 0};
    // An empty script would leave front() without a value, so it counts as an operation that has
    // already ended.
    if (values.empty())
        values = {0};
    // Stores the first value without using up a script step, so that SysVar shows the operation as
    // started before any command has read the variable.
    s.SysVars[nOperateVar] = values.front();
    s.SysVarScripts[nOperateVar] = SimScript{std::move(values), 0};
}

std::string Command::InfoAnswer() const
{
    const SimPrinterConfig& c = s.Config;
    std::string out;
    ByteWriter w(out);
    w.F32(c.fInfoValue0)
        .I32(c.nPrinterType)
        .I32(c.nNozzleCount)
        .U32(c.nSystemType)
        .F32(c.fInfoValue16)
        .I32(c.nSerial)
        .I32(c.nInfoValue24)
        .FixedText(c.strModel, 64)
        .F32(c.fXMin)
        .F32(c.fXMax)
        .F32(c.fYMin)
        .F32(c.fYMax)
        .F32(c.fZMax);
    for (float f : c.fStepsPerMM)
        w.F32(f);
    w.FixedText(std::string(), 16).U32(static_cast<uint32_t>(c.Devices.size()));
    // Ten records are written whatever the number of devices, with default records in the unused
    // places, so the answer's length does not depend on the configuration.
    for (size_t i = 0; i < 10; ++i)
    {
        const SimDeviceRecord record = i < c.Devices.size() ? c.Devices[i] : SimDeviceRecord{};
        w.FixedText(record.strName, 16);
        for (float f : record.fValues)
            w.F32(f);
    }
    return out;
}

std::string Command::StatusAnswer() const
{
    // The record the classic reader assembles from the same variables.
    const int32_t* v = s.Vars;
    // Keeps the low 16 bits of the scaled value, so a variable holding 21.5 becomes 215 with the
    // factor 10. Infinities and NaN count as 0, because converting them to an integer is
    // undefined.
    auto low16 = [](double d)
    {
        const int32_t n = std::isfinite(d) ? static_cast<int32_t>(d) : 0;
        return static_cast<uint16_t>(n & 0xFFFF);
    };
    std::string out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(v[0]))
        .U8(static_cast<uint8_t>(v[16]))
        .U16(static_cast<uint16_t>(v[10] & 0xFFFF))
        .U16(low16(BitsToFloat(v[11]) * 10.0))
        .U32((static_cast<uint32_t>(v[77]) << 8) + static_cast<uint32_t>(v[76]));
    for (int i = 0; i < 4; ++i)
        w.U16(low16(BitsToFloat(v[6 + i]) * 50.0));
    w.U8(static_cast<uint8_t>((v[20] ? 1 : 0) | (v[21] ? 2 : 0) | (v[22] ? 4 : 0)));
    // Packs five variables into one byte: three bits of a number, three flags and two bits of
    // another number. With v[2] = 2, v[24] set and v[30] = 1 the first byte is 2 + 8 + 64 = 74.
    for (int j = 0; j < 4; ++j)
        w.U8(static_cast<uint8_t>((v[2 + j] & 7) + (v[24 + j] ? 8 : 0) + (v[38 + j] ? 16 : 0) +
                                  (v[34 + j] ? 32 : 0) + ((v[30 + j] & 3) << 6)));
    for (int j = 0; j < 4; ++j)
        w.F32(static_cast<float>(s.AxisSteps[j] / double(s.Config.fStepsPerMM[j])));
    w.I32(v[94]).I32(v[95]).I32(v[86]).I32(v[87]);
    w.FixedText(std::string(), 8);
    return out;
}

// Cuts a long text into numbered parts, counting from 0. With a part size of 1000, a text of 2500
// bytes gives 1000, 1000 and 500 bytes, and part 3 is empty, which tells the reader that the text
// has ended.
std::string Command::TextPart(const std::string& strText, int32_t nPart) const
{
    // A part size of 0 would divide by zero, so the smallest part is one byte.
    const size_t nSize = std::max<size_t>(1, s.nTextPartSize);
    if (nPart < 0 || static_cast<size_t>(nPart) >= (strText.size() + nSize - 1) / nSize)
        return std::string();
    return strText.substr(static_cast<size_t>(nPart) * nSize, nSize);
}

// The queue (0x0A) comes as an object whose "list" holds the jobs; the
// history (0x14) as a bare array of the finished jobs.
std::string Command::JobListText(bool bHistory) const
{
    QJsonArray list;
    auto add = [&list](const SimJob& job)
    {
        QJsonObject entry;
        entry["jobid"] = job.nId;
        entry["taskname"] = QString::fromStdString(job.strTask);
        entry["matname"] = QString::fromStdString(job.strMaterial);
        entry["weight"] = job.dWeight;
        entry["printtimes"] = job.nPrintTime;
        entry["date"] = QString::fromStdString(job.strDate);
        entry["jobstatus"] = job.nStatus;
        list.append(entry);
    };
    for (const SimJob& job : bHistory ? s.History : s.Jobs)
        add(job);
    // An empty list is an empty text, not "[]" or an object with an empty list, so the reader
    // already gets the end at part 0.
    if (list.isEmpty())
        return std::string();
    if (bHistory)
        return QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
    QJsonObject root;
    root["list"] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

// Names and protection flags travel as two parallel lists with the same separator: a protected "a"
// and an open "b" give the name "a|b" and the state "1|0".
std::string Command::WifiListText() const
{
    std::string strNames, strStates;
    for (size_t i = 0; i < s.AccessPoints.size(); ++i)
    {
        if (i > 0)
        {
            strNames += '|';
            strStates += '|';
        }
        strNames += s.AccessPoints[i].strName;
        strStates += s.AccessPoints[i].bProtected ? '1' : '0';
    }
    if (s.AccessPoints.empty())
        return std::string();
    QJsonObject root;
    root["name"] = QString::fromStdString(strNames);
    root["state"] = QString::fromStdString(strStates);
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

std::string Command::NetworkJson() const
{
    auto dotted = [](const uint8_t* p) {
        return QString("%1.%2.%3.%4")
            .arg(uint(p[0]))
            .arg(uint(p[1]))
            .arg(uint(p[2]))
            .arg(uint(p[3]));
    };
    const SimNetworkInfo& n = s.Network;
    QString strMac;
    // The address bytes are stored last byte first, so {1, 2, 3, 4, 5, 6} is written as
    // 06-05-04-03-02-01. The classic command 0x84 copies the same bytes in stored order.
    for (int i = 5; i >= 0; --i)
        strMac +=
            QString("%1").arg(uint(n.Mac[i]), 2, 16, QChar('0')).toUpper() + (i > 0 ? "-" : "");
    QJsonObject root;
    root["state"] = QString::fromStdString(n.strState);
    root["ssid"] = QString::fromStdString(n.strSsid);
    root["ip"] = dotted(n.Ip);
    root["mask"] = dotted(n.Mask);
    root["gate"] = dotted(n.Gateway);
    root["dns"] = dotted(n.Dns);
    root["mac"] = strMac;
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

std::vector<SimJob>::iterator Command::FindJob(int32_t nId)
{
    return std::find_if(s.Jobs.begin(), s.Jobs.end(),
                        [nId](const SimJob& job) { return job.nId == nId; });
}

std::vector<std::string> Command::Answer()
{
    // An empty command would otherwise read as byte 0 and be reported as unknown.
    if (cmd.empty())
    {
        strMalformed = "empty command";
        return {};
    }
    return Byte(0) == 'E' ? Extended() : Classic();
}

// Answers a command by its first byte. A list holding one empty string is an answer without data;
// an empty list is no answer, either because the command is malformed or because it has none. Each
// case checks the length before it reads parameters.
std::vector<std::string> Command::Classic()
{
    const std::string none;  // an answer without data: only the acknowledge byte
    int n = 0;
    switch (Byte(0))
    {
        case 'R':
            if (!Need(2))
                return {};
            return {InfoAnswer()};
        case 0x01:
            if (!Need(2))
                return {};
            return {Int32Bytes(s.Config.nFirmwareVer) + Int32Bytes(0)};
        case 'v':
            if (!Need(2))
                return {};
            return {Int32Bytes(ReadVar(Byte(1)))};
        case 'V':
            if (!Need(6))
                return {};
            WriteVar(Byte(1), I32(2));
            return {none};
        case 'I':
            if (!Need(2) || !DigitAt(1, 100, n))
                return {};
            // With the platform simulated, input 7 follows the axis position; the stored value in
            // InPorts counts only without it.
            if (n == 7 && s.Platform.bEnabled)
                return {std::string(1, static_cast<char>('0' + (SwitchClosed() ? 1 : 0)))};
            return {std::string(1, static_cast<char>('0' + (s.InPorts[n] ? 1 : 0)))};
        case 'o':
            if (!Need(2) || !DigitAt(1, 100, n))
                return {};
            return {std::string(1, static_cast<char>('0' + (s.OutPorts[n] ? 1 : 0)))};
        case 'O':
        {
            int nOn = 0;
            if (!Need(3) || !DigitAt(1, 100, n) || !DigitAt(2, 2, nOn))
                return {};
            s.OutPorts[n] = static_cast<uint8_t>(nOn);
            return {none};
        }
        case 'p':
            if (!Need(2) || !DigitAt(1, 4, n))
                return {};
            return {Int32Bytes(s.AxisSteps[n])};
        case 'j':
        case 'J':
        {
            if (!Need(10))
                return {};
            // The axis is a plain byte here, not a digit as in 'p' and 's', so it is checked on
            // its own before it indexes the step tables.
            const int nAxis = Byte(1);
            if (nAxis > 3)
            {
                strMalformed = "axis out of range: " + HexText(cmd);
                return {};
            }
            const double dSteps = F32(6) * double(s.Config.fStepsPerMM[nAxis]);
            // The distance comes in mm: 2.5 at 100 steps per mm is 250 steps. A value that is not
            // finite or would not fit 32 bits counts as 0 steps, so 'j' stays where it is and 'J'
            // goes to position 0.
            const int32_t nSteps = std::isfinite(dSteps) && std::fabs(dSteps) < 2e9
                                       ? static_cast<int32_t>(std::lround(dSteps))
                                       : 0;
            s.AxisSteps[nAxis] = Byte(0) == 'j' ? s.AxisSteps[nAxis] + nSteps : nSteps;
            return {none};
        }
        case 'H':
        case 'h':
            if (!Need(10))
                return {};
            return {none};
        case 's':
            if (!Need(2) || !DigitAt(1, 4, n))
                return {};
            return {none};
        case 'S':
            // Stopping a probing run ends the script that keeps variable 0 at running and leaves
            // it at idle. Without a run the variables stay as they are.
            if (s.Platform.bProbing)
            {
                s.Platform.bProbing = false;
                s.VarScripts.erase(0);
                s.Vars[0] = 3;
            }
            return {none};
        case 'm':
            return {none};
        case 'C':
            if (!Need(2))
                return {};
            // The places held go back to zero with the buffer; otherwise Hold would go on counting
            // records that are gone.
            s.ProgramBuffer.clear();
            s.nBufferHeld = 0;
            return {none};
        case 'X':
            if (!Need(2))
                return {};
            ++s.nProgramRuns;
            StartProbeProgram();
            return {none};
        case 'P':
            if (!Need(2))
                return {};
            return {none};
        case 'L':
        {
            if (!Need(2))
                return {};
            // A digit loads a whole stored program; 'P' plus the program's number reads one of its
            // records. So 'L', 'R', 5 returns record 5 of program 2.
            if (Byte(1) >= '0' && Byte(1) <= '9')
            {
                const auto it = s.StoredPrograms.find(Byte(1) - '0');
                const int32_t nRecords =
                    it != s.StoredPrograms.end() ? static_cast<int32_t>(it->second.size()) : 0;
                if (it != s.StoredPrograms.end())
                {
                    // While a slot is recording, the loaded records go to its storage at offset 0,
                    // otherwise behind what the program buffer already holds. In both cases they
                    // take places in the command buffer.
                    std::vector<MotionCmd>& target = s.nRecordingSlot >= 0
                                                         ? s.SlotPrograms[s.nRecordingSlot][0]
                                                         : s.ProgramBuffer;
                    target.insert(target.end(), it->second.begin(), it->second.end());
                    if (!Hold(nRecords))
                        return {};
                }
                return {Int32Bytes(nRecords)};
            }
            if (!Need(3) || Byte(1) < 'P')
            {
                // A command that is too short already carries its reason from Need; only the
                // remaining case is unknown.
                if (strMalformed.empty())
                    Unknown();
                return {};
            }
            const auto it = s.StoredPrograms.find(Byte(1) - 'P');
            // A program or record that does not exist is answered with a record of zeros, not
            // reported as malformed.
            std::string record(kMotionCmdBytes, '\0');
            if (it != s.StoredPrograms.end() && Byte(2) < it->second.size())
                MotionCmdToBytes(it->second[Byte(2)], reinterpret_cast<unsigned char*>(&record[0]));
            return {record};
        }
        case 'l':
            if (!Need(3))
                return {};
            s.nSelectedProgram = Byte(1);
            // Value 1 records the batches that follow into the slot; 0
            // selects it to run.
            s.nRecordingSlot = Byte(2) == 1 ? Byte(1) : -1;
            // A new recording starts with empty storage, so blocks of an earlier program in the
            // same slot do not mix with it.
            if (s.nRecordingSlot >= 0)
                s.SlotPrograms[s.nRecordingSlot].clear();
            return {Int32Bytes(1)};
        case '/':
        {
            // The first check makes the record count readable, the second covers the records it
            // announces. Their order matters.
            if (!Need(2) || !Need(2 + kMotionCmdBytes * Byte(1)))
                return {};
            if (!Hold(Byte(1)))
                return {};
            for (size_t i = 0; i < Byte(1); ++i)
            {
                const MotionCmd record = MotionCmdFromBytes(
                    reinterpret_cast<const unsigned char*>(cmd.data()) + 2 + kMotionCmdBytes * i);
                if (s.nRecordingSlot >= 0 && s.bKeepReceived)
                    s.SlotPrograms[s.nRecordingSlot][0].push_back(record);
                else
                    s.ProgramBuffer.push_back(record);
            }
            // An accepted batch has no answer. The sender learns about free places from 'F'.
            return {};
        }
        case 'c':
        {
            if (!Need(7))
                return {};
            // The program buffer goes into the slot's storage at the offset.
            std::vector<MotionCmd> saved;
            // The swap empties the program buffer even when received data is not kept, so a long
            // job does not pile up in memory.
            saved.swap(s.ProgramBuffer);
            // Blocks are keyed by their offset: a block sent again for the same offset replaces
            // the earlier one.
            if (s.bKeepReceived)
                s.SlotPrograms[Byte(1)][I32(3)] = std::move(saved);
            s.nBufferHeld = 0;
            ++s.Vars[193];  // one more block saved
            return {};
        }
        case 'F':
            if (s.nBufferCapacity <= 0)
                return {Int32Bytes(s.nFreeBuffer)};
            // Each query also plays the printer working through its buffer. With 100 places, 30
            // held and 20 drained per query, the answers are 90 and then 100; the limits keep the
            // number held from going below zero and ignore a negative drain.
            s.nBufferHeld -= std::min(s.nBufferHeld, std::max(s.nDrainPerQuery, 0));
            return {Int32Bytes(s.nBufferCapacity - s.nBufferHeld)};
        case 'f':
            return {s.strCmdBufStatus};
        case ' ':
            return {std::string(48, '\0')};
        case 'r':
            if (!Need(2))
                return {};
            if (Byte(1) == 0x01)
                return {StatusAnswer()};
            if (Byte(1) == 0x02 && Need(50))
            {
                std::string out;
                for (int32_t nCounter : s.MaterialCounters)
                    out += Int32Bytes(nCounter);
                return {out};
            }
            if (strMalformed.empty())
                Unknown();
            return {};
        case '.':
            if (!Need(22))
                return {};
            // Keeps exactly the command's 22 bytes, without the padding that a network frame may
            // add.
            s.strMaterialCommand = cmd.substr(0, 22);
            return {std::string(1, '\x01')};
        case 'D':
        {
            if (!Need(2))
                return {};
            const uint8_t nSub = Byte(1);
            if (nSub != 0x02 && nSub != 0x03 && nSub != 0x04 && nSub != 0x05)
            {
                Unknown();
                return {};
            }
            // The four subcommands form two pairs, each sharing a register: 0x02 and 0x04 read,
            // 0x03 and 0x05 write first. A write is answered with the new value.
            int32_t& nReg = (nSub == 0x02 || nSub == 0x03) ? s.nReg3 : s.nReg5;
            if (nSub == 0x03 || nSub == 0x05)
            {
                if (!Need(6))
                    return {};
                nReg = I32(2);
            }
            return {Int32Bytes(nReg)};
        }
        case 0x80:
        {
            if (!Need(2))
                return {};
            std::string out(64, '\0');
            out[2] = static_cast<char>(s.AccessPoints.size());
            return {out};
        }
        case 0x81:
        {
            if (!Need(6))
                return {};
            std::string out(64, '\0');
            // An index past the last access point leaves the record all zero. Bit 0 of byte 2 is
            // what tells an entry from the end of the list.
            if (Byte(2) < s.AccessPoints.size())
            {
                const SimAccessPoint& ap = s.AccessPoints[Byte(2)];
                out[2] = static_cast<char>(1 | (ap.bProtected ? 2 : 0));
                // The replaced stretch is as long as the text put in, at most 32 bytes, so the
                // answer stays 64 bytes long.
                out.replace(6, std::min<size_t>(32, ap.strName.size()), ap.strName.substr(0, 32));
            }
            return {out};
        }
        case 0x83:
        {
            if (!Need(69))
                return {};
            // The name's length is in byte 3 and the password's in byte 4. Their fields start at 5
            // and 37 and hold 32 bytes each, which makes the 69 bytes checked above; a larger
            // length is cut to the field.
            s.strJoinedAp = FieldText(cmd.data() + 5, std::min<size_t>(32, Byte(3)));
            s.strJoinedPassword = FieldText(cmd.data() + 37, std::min<size_t>(32, Byte(4)));
            std::string out(64, '\0');
            out[1] = static_cast<char>(s.nJoinResult);
            return {out};
        }
        case 0x84:
        {
            // The fields sit at fixed offsets in a block of zeros, and bytes 14 to 17 stay zero.
            // The name takes at most bytes 28 to 59, so it cannot lengthen the answer.
            std::string out(128, '\0');
            const SimNetworkInfo& net = s.Network;
            std::memcpy(&out[2], net.Ip, 4);
            std::memcpy(&out[6], net.Mask, 4);
            std::memcpy(&out[10], net.Gateway, 4);
            std::memcpy(&out[18], net.Dns, 4);
            std::memcpy(&out[22], net.Mac, 6);
            out.replace(28, std::min<size_t>(32, net.strSsid.size()), net.strSsid.substr(0, 32));
            return {out};
        }
        case 0x86:
            if (!Need(27))
                return {};
            s.nPasswordMode = (Byte(2) & 2) ? 1 : 0;
            // The password field ends the layout: 19 + 8 = 27 bytes.
            s.strPassword = FieldText(cmd.data() + 19, 8);
            return {std::string(4, '\0')};
        case 0x87:
        {
            // Mirrors the layout of 0x86: the mode is bit 1 of byte 2, and the password again
            // starts at 3 + 16 = 19.
            std::string out;
            ByteWriter(out)
                .U8(0x87)
                .U8(0)
                .U8(static_cast<uint8_t>(0x20 | (s.nPasswordMode ? 2 : 0)))
                .FixedText(std::string(), 16)
                .FixedText(s.strPassword, 8);
            return {out};
        }
        case '#':
        {
            if (!Need(3))
                return {};
            if (Byte(2) > 60)
            {
                strMalformed = "slot read beyond 60 bytes: " + HexText(cmd);
                return {};
            }
            // A slot that was never written reads as zeros, and reading it does not create it.
            std::array<uint8_t, 60> slot{};
            const auto it = s.Slots.find(Byte(1));
            if (it != s.Slots.end())
                slot = it->second;
            return {std::string(reinterpret_cast<const char*>(slot.data()), Byte(2))};
        }
        case '"':
        {
            // The length byte has to exist and be within the slot's 60 bytes before the rest of
            // the command is measured against it.
            if (!Need(3) || Byte(2) > 60 || !Need(3u + Byte(2)))
            {
                if (strMalformed.empty())
                    strMalformed = "slot write beyond 60 bytes: " + HexText(cmd);
                return {};
            }
            std::array<uint8_t, 60>& slot = s.Slots[Byte(1)];
            // Only the bytes sent are replaced; the rest of the slot keeps its contents, or zeros
            // if it is new.
            std::memcpy(slot.data(), cmd.data() + 3, Byte(2));
            return {std::string(1, static_cast<char>(Byte(2)))};
        }
        case 'w':
        case 'u':
        case 'U':
        case 'W':
            return Rom();
        default:
            Unknown();
            return {};
    }
}

// Answers the commands that start with 'E' by their second byte. The two lambdas build the usual
// answers, a single code or a payload, both carrying the subcommand back. An unknown job is an
// ordinary answer of -1, not a malformed command.
std::vector<std::string> Command::Extended()
{
    if (!Need(2))
        return {};
    const uint8_t nSub = Byte(1);
    auto standard = [nSub](int32_t nCode)
    { return std::vector<std::string>{StandardAnswer(nSub, nCode)}; };
    auto text = [nSub](const std::string& strText)
    { return std::vector<std::string>{ExtendedAnswer(nSub, strText)}; };
    switch (nSub)
    {
        case 0x01:
            return standard(s.nAccess);
        case 0x03:
        {
            if (!Need(6))
                return {};
            // A positive value asks for access. Only a positive nAcquireAnswer grants it and
            // changes nAccess; with any other value the request is refused with that code. Zero or
            // a negative value gives access back.
            if (I32(2) > 0)
            {
                if (s.nAcquireAnswer > 0)
                    s.nAccess = 3;
                return standard(s.nAcquireAnswer);
            }
            s.nAccess = 1;
            return standard(0);
        }
        case 'F':
        {
            if (!Need(6))
                return {};
            const int32_t nCount = I32(2);
            // The range is checked before the count enters a size: a negative count would become a
            // huge size_t. The limits here and in 'G' lead to the same longest command, 6 + 4 *
            // 1022 = 6 + 8 * 511 = 4094 bytes.
            if (nCount < 0 || nCount > 1022)
            {
                strMalformed = "system variable count out of range: " + HexText(cmd);
                return {};
            }
            if (!Need(6 + 4 * static_cast<size_t>(nCount)))
                return {};
            std::string payload;
            // Variables are read in the order given, so one that is named twice moves its script
            // on twice.
            for (int32_t i = 0; i < nCount; ++i)
                payload += Int32Bytes(ReadSysVar(I32(6 + 4 * static_cast<size_t>(i))));
            return text(payload);
        }
        case 'G':
        {
            if (!Need(6))
                return {};
            const int32_t nCount = I32(2);
            if (nCount < 0 || nCount > 511)
            {
                strMalformed = "system variable count out of range: " + HexText(cmd);
                return {};
            }
            if (!Need(6 + 8 * static_cast<size_t>(nCount)))
                return {};
            // Each entry is a variable's number and its value, eight bytes together. As with the
            // classic 'V', a written value ends a script on that variable.
            for (int32_t i = 0; i < nCount; ++i)
            {
                const int32_t nVar = I32(6 + 8 * static_cast<size_t>(i));
                s.SysVars[nVar] = I32(10 + 8 * static_cast<size_t>(i));
                s.SysVarScripts.erase(nVar);
            }
            return standard(nCount);
        }
        case 0x0A:
        case 0x14:
        {
            if (!Need(6))
                return {};
            const int32_t nPart = I32(2);
            // Parts set by a test replace the generated list, for the queue and the history alike,
            // and a number past the last part reads as empty.
            if (!s.JobListParts.empty())
            {
                const bool bIn = nPart >= 0 && static_cast<size_t>(nPart) < s.JobListParts.size();
                return text(bIn ? s.JobListParts[static_cast<size_t>(nPart)] : std::string());
            }
            return text(TextPart(JobListText(nSub == 0x14), nPart));
        }
        case 0x0B:
        {
            // The running job is the first with status 2, the value that ' ' and '!' set below.
            // Without one the text is empty.
            const auto running = std::find_if(s.Jobs.begin(), s.Jobs.end(),
                                              [](const SimJob& job) { return job.nStatus == 2; });
            if (running == s.Jobs.end())
                return text(std::string());
            QJsonObject job;
            job["jobid"] = running->nId;
            job["taskname"] = QString::fromStdString(running->strTask);
            return text(QJsonDocument(job).toJson(QJsonDocument::Compact).toStdString());
        }
        case 0x0C:
        case 0x15:
        {
            if (!Need(6))
                return {};
            // 0x0C removes a queued job, 0x15 a finished one (-1: all).
            const int32_t nId = I32(2);
            std::vector<SimJob>& list = nSub == 0x15 ? s.History : s.Jobs;
            const auto it = std::find_if(list.begin(), list.end(),
                                         [nId](const SimJob& job) { return job.nId == nId; });
            // Only the history takes -1 for all, and clearing it succeeds even when it is already
            // empty. For the queue, -1 is an id like any other.
            if (nSub == 0x15 && nId == -1)
                list.clear();
            else if (it != list.end())
                list.erase(it);
            else
                return standard(-1);
            StartOperation(OperationOf(nSub));
            return standard(0);
        }
        case 0x0D:
        case 0x0E:
        {
            if (!Need(6))
                return {};
            auto it = FindJob(I32(2));
            if (it == s.Jobs.end())
                return standard(-1);
            // A job moves by changing places with its neighbour. One that is already at the end it
            // should move to stays there, and the operation still starts and the answer is still
            // 0.
            if (nSub == 0x0D && it != s.Jobs.begin())
                std::iter_swap(it, it - 1);
            else if (nSub == 0x0E && it + 1 != s.Jobs.end())
                std::iter_swap(it, it + 1);
            StartOperation(OperationOf(nSub));
            return standard(0);
        }
        case 0x16:
        {
            if (!Need(4))
                return {};
            const size_t nCount = Byte(3);
            // The ids are followed by 64 more bytes that must be present: two ids make 4 + 8 + 64
            // = 76 bytes.
            if (!Need(4 + 4 * nCount + 64))
                return {};
            for (size_t i = 0; i < nCount; ++i)
            {
                const int32_t nId = I32(4 + 4 * i);
                auto it = std::find_if(s.History.begin(), s.History.end(),
                                       [nId](const SimJob& job) { return job.nId == nId; });
                if (it == s.History.end())
                    return standard(-1);
                // The finished job stays in the history; a copy with a new id and status 1 goes to
                // the end of the queue. Ids are handled one by one, so copies made before an
                // unknown id stay queued.
                SimJob job = *it;
                job.nId = s.nNextJobId++;
                job.nStatus = 1;
                s.Jobs.push_back(job);
            }
            return standard(0);
        }
        case 0x1F:
        case 0x1E:
        case ' ':
        case '!':
        {
            if (!Need(6))
                return {};
            auto it = FindJob(I32(2));
            if (it == s.Jobs.end())
                return standard(-1);
            // These two mark the job as running, and variable 16 changes with it. Only 0x1E and
            // '!' also start an operation, as OperationOf gives 0 for the other two.
            if (nSub == ' ' || nSub == '!')
            {
                it->nStatus = 2;
                s.Vars[16] = 2;
            }
            if (OperationOf(nSub) != 0)
                StartOperation(OperationOf(nSub));
            return standard(0);
        }
        case '"':
        {
            if (!Need(3))
                return {};
            // Variable 16 changes at once, while the operation's own variable runs through its
            // script as it is read: by default 1 first, then 0.
            switch (Byte(2))
            {
                case 1:
                    s.Vars[16] = 3;
                    StartOperation(312);
                    return standard(0);
                case 2:
                    s.Vars[16] = 1;
                    StartOperation(314);
                    return standard(0);
                case 3:
                    s.Vars[16] = 2;
                    StartOperation(313);
                    return standard(0);
                default:
                    return standard(-1);
            }
        }
        case 'S':
        {
            if (!Need(6))
                return {};
            const int32_t nValue = I32(2);
            // A negative value only asks for the flag; any other value sets it and is answered
            // with 0.
            if (nValue < 0)
                return standard(s.nAutoPrintFlag);
            s.nAutoPrintFlag = nValue ? 1 : 0;
            return standard(0);
        }
        case '(':
            return standard(0);
        case ')':
        case '*':
        case 'P':
        case 'Q':
        case 'R':
            StartOperation(OperationOf(nSub));
            return standard(0);
        case '6':
        {
            std::string payload;
            ByteWriter(payload).FixedText(s.Network.strSsid, 32).FixedText(s.Network.strLan, 32);
            return text(payload);
        }
        case '7':
        {
            if (!Need(6))
                return {};
            // The first nSearchingParts requests get "Searching", whatever part they ask for, and
            // the count is not reset here.
            if (s.nSearchingGiven < s.nSearchingParts)
            {
                ++s.nSearchingGiven;
                return text("Searching");
            }
            if (s.bWifiDisabled)
                return text("Wifi disabled");
            // The caller has gone on numbering its requests during the search. After two
            // "Searching" answers, its part 2 is part 0 of the list.
            return text(TextPart(WifiListText(), I32(2) - s.nSearchingParts));
        }
        case '8':
        {
            // Cutting at the first zero byte removes a frame's padding, which would make the JSON
            // invalid. Text that does not parse gives an empty object and so the answer -1.
            const std::string strJson = FieldText(cmd.data() + 2, cmd.size() - 2);
            const QJsonObject root =
                QJsonDocument::fromJson(QByteArray::fromStdString(strJson)).object();
            if (!root.contains("ap_ssid"))
                return standard(-1);
            s.strJoinedAp = root["ap_ssid"].toString().toStdString();
            s.strJoinedPassword = root["ap_pw"].toString().toStdString();
            StartOperation(OperationOf(nSub));
            return standard(0);
        }
        case '2':
        case '3':
            if (!Need(6))
                return {};
            return text(NetworkJson());
        case '4':
        case '5':
            // The subcommand picks the entry: '4' goes to index 0 and '5' to index 1.
            s.StaticSettings[nSub - '4'] = FieldText(cmd.data() + 2, cmd.size() - 2);
            return standard(0);
        case '<':
        case '>':
        case '=':
        case '?':
        case 0x40:
            return TaskFile(nSub);
        default:
            Unknown();
            return {};
    }
}

// Lends the operation a script for this one start. StartOperation copies the values to the
// variable, so the entry can be removed right after; a script set by the test is used instead and
// stays.
void Command::StartOperationWith(int32_t nOperateVar, std::vector<int32_t> values)
{
    const bool bScripted = s.OperationScripts.count(nOperateVar) != 0;
    if (!bScripted)
        s.OperationScripts[nOperateVar] = std::move(values);
    StartOperation(nOperateVar);
    if (!bScripted)
        s.OperationScripts.erase(nOperateVar);
}

// Takes time and sender from the receiver, so it must run before the receiver is reset.
void Command::AddJob(std::vector<SimTaskFile> tasks)
{
    SimJob job;
    job.nId = s.nNextJobId++;
    job.strTask = tasks.empty() ? std::string() : tasks.front().strName;
    job.strDate = s.Receiving.strTime;
    job.strSender = s.Receiving.strSender;
    job.Tasks = std::move(tasks);
    // Variable 261 gives the new job's id to whoever sent it; a script left on the variable would
    // hide the id.
    s.SysVars[261] = job.nId;
    s.SysVarScripts.erase(261);
    s.Jobs.push_back(std::move(job));
}

// Receives task files in steps: '<' opens a transfer, '>' adds blocks, then '=' unpacks it as an
// archive into a job, or '?' keeps it as one numbered task. 0x40 makes a job of the kept tasks. A
// finished or failed end resets the receiver, so the next file needs its own '<'.
std::vector<std::string> Command::TaskFile(uint8_t nSub)
{
    auto answer = [nSub](int32_t nCode)
    { return std::vector<std::string>{StandardAnswer(nSub, nCode)}; };
    SimReceiver& r = s.Receiving;
    // Worked out before the command changes anything. One bad block spoils the whole transfer,
    // even if the byte count later comes out right.
    const bool bComplete = r.bOpen && !r.bBad && r.nReceived == r.nAnnounced;
    switch (nSub)
    {
        case '<':
            if (!Need(70))
                return {};
            // Opening drops whatever an unfinished transfer had received, including its bad mark.
            r = SimReceiver{};
            r.bOpen = true;
            r.nAnnounced = static_cast<uint32_t>(I32(2));
            r.strTime = FieldText(cmd.data() + 6, 32);
            r.strSender = FieldText(cmd.data() + 38, 32);
            return answer(0);
        case '>':
        {
            if (!Need(10))
                return {};
            if (!r.bOpen)
                return answer(kSimNoFile);
            const uint32_t nData = static_cast<uint32_t>(I32(2));
            const uint32_t nCrc = static_cast<uint32_t>(I32(6));
            // A network link pads frames shorter than 64 bytes with zeros.
            const bool bFits = cmd.size() == 10 + uint64_t{nData} ||
                               (cmd.size() == 64 && 10 + uint64_t{nData} < 64);
            // The length test comes first, so that the checksum never reads past the command. A
            // block may also not exceed what was announced: with 900 of 1000 bytes received, a
            // block of 200 is bad.
            const bool bGood = bFits && r.nReceived + nData <= r.nAnnounced &&
                               Crc32(0, cmd.data() + 10, nData) == nCrc;
            if (bGood)
            {
                // The byte count goes on even when the data is not kept, so the completeness test
                // works either way.
                if (s.bKeepReceived)
                    r.Data.append(cmd, 10, nData);
                r.nReceived += nData;
            }
            else
            {
                r.bBad = true;
                ++r.nBadBlocks;
            }
            // The answer is the number of bytes accepted so far; after a bad block it has not
            // grown, which is how the sender can tell.
            return answer(static_cast<int32_t>(r.nReceived));
        }
        case '=':
        {
            if (!Need(3))
                return {};
            s.EndBytes.push_back(Byte(2));
            // An end byte of 2 cancels: it is answered with 0 whether or not a transfer is open.
            if (Byte(2) == 2)
            {
                r = SimReceiver{};
                return answer(0);
            }
            if (!r.bOpen)
                return answer(kSimNoFile);
            if (!bComplete)
            {
                r = SimReceiver{};
                return answer(kSimFileBroken);
            }
            std::vector<SimTaskFile> tasks;
            // Unpacking fails only after the command has been accepted: the answer is 0 either
            // way, and variable 317 reads 1 and then 0 or the error code.
            if (SimUnpackArchive(r.Data, tasks))
            {
                AddJob(std::move(tasks));
                StartOperationWith(317, {1, 0});
            }
            else
            {
                StartOperationWith(317, {1, kSimUnpackFailed});
            }
            r = SimReceiver{};
            return answer(0);
        }
        case '?':
        {
            if (!Need(3))
                return {};
            const int nIndex = Byte(2);
            // Index 0xFF stands for no task; it gives up the current transfer.
            if (nIndex == 0xFF)
            {
                r = SimReceiver{};
                return answer(0);
            }
            const std::string strName = FieldText(cmd.data() + 3, cmd.size() - 3);
            if (!r.bOpen)
                return answer(kSimNoFile);
            // A name as long as the rest of the command has no zero byte behind it, so it may be
            // cut short and is refused. "a.bin" needs six bytes after the index.
            if (!bComplete || strName.empty() || strName.size() == cmd.size() - 3)
            {
                r = SimReceiver{};
                return answer(kSimFileBroken);
            }
            // A task kept earlier under the same index is replaced.
            s.KeptTasks[nIndex] = SimTaskFile{strName, std::move(r.Data)};
            const std::string strTime = r.strTime, strSender = r.strSender;
            r = SimReceiver{};
            // The job made of the tasks takes the time and sender of its tasks.
            r.strTime = strTime;
            r.strSender = strSender;
            return answer(0);
        }
        default:  // 0x40
        {
            if (!Need(68))
                return {};
            const int nCount = Byte(2);
            std::vector<SimTaskFile> tasks;
            // The tasks must have been kept under 0 to nCount - 1 without a gap: a count of 3
            // needs 0, 1 and 2. When one is missing, those already kept remain, so the sender can
            // add it and ask again.
            for (int i = 0; i < nCount; ++i)
            {
                auto it = s.KeptTasks.find(i);
                if (it == s.KeptTasks.end())
                    return answer(kSimTasksMissing);
                tasks.push_back(it->second);
            }
            if (tasks.empty())
                return answer(kSimTasksMissing);
            s.KeptTasks.clear();
            AddJob(std::move(tasks));
            StartOperationWith(318, {1, 0});
            return answer(0);
        }
    }
}

// Stores data in the simulated ROM: 'u' collects pieces in RomTransfer and 'U' moves the whole
// into an area. 'W' stores the current program buffer as the next program, and 'w' erases either
// the areas or the programs.
std::vector<std::string> Command::Rom()
{
    const std::string strOk(1, 'S');
    switch (Byte(0))
    {
        case 'w':
            if (!Need(2))
                return {};
            if (Byte(1) == 2)
            {
                s.RomAreas.clear();
                s.RomPrintSets.clear();
            }
            else if (Byte(1) == 1)
            {
                s.StoredPrograms.clear();
                s.nRomPrograms = 0;
            }
            else
            {
                return {std::string(1, 'F')};
            }
            return {strOk};
        case 'u':
        {
            if (!Need(3) || Byte(2) > 60 || !Need(3u + Byte(2)))
            {
                if (strMalformed.empty())
                    strMalformed = "ROM piece beyond 60 bytes: " + HexText(cmd);
                return {};
            }
            // Piece number 1 starts a new transfer and drops what an earlier one left behind.
            if (Byte(1) == 1)
                s.RomTransfer.clear();
            // The transfer has to stay below 1024 bytes. After 17 pieces of 60 bytes (1020), 3
            // more fit and 4 do not; a refused piece is answered with 0 and not added.
            if (s.RomTransfer.size() + Byte(2) >= 0x400)
                return {Int32Bytes(0)};
            s.RomTransfer.append(cmd, 3, Byte(2));
            return {Int32Bytes(Byte(2))};
        }
        case 'U':
        {
            if (!Need(2))
                return {};
            const int nArea = Byte(1);
            const size_t nPort = 8;
            size_t nExpected = 0;
            switch (nArea)
            {
                case 1:
                    nExpected = 432;
                    break;
                case 2:
                    // A negative port count would become a huge size, so it counts as 0.
                    nExpected = nPort * static_cast<size_t>(std::max(s.Config.nRomOutPorts, 0));
                    break;
                case 3:
                    nExpected = nPort * static_cast<size_t>(std::max(s.Config.nRomInPorts, 0));
                    break;
                case 4:
                    nExpected = 288;
                    break;
                case 5:
                    nExpected = 148;
                    break;
                case 6:
                    nExpected = 137;
                    break;
                default:
                    return {Int32Bytes(0)};
            }
            // The collected length has to match the area exactly. Area 6 adds an entry each time,
            // ten at most, while the others are overwritten.
            const bool bFits =
                s.RomTransfer.size() == nExpected && (nArea != 6 || s.RomPrintSets.size() < 10);
            std::string transfer = std::move(s.RomTransfer);
            // The transfer is used up whether it fitted or not, so a retry has to send its pieces
            // again. A moved-from string has no defined content, hence the clear.
            s.RomTransfer.clear();
            if (!bFits)
                return {Int32Bytes(0)};
            if (nArea == 6)
                s.RomPrintSets.push_back(std::move(transfer));
            else
                s.RomAreas[nArea] = std::move(transfer);
            return {Int32Bytes(1)};
        }
        default:  // 'W'
        {
            if (!Need(2))
                return {};
            if (s.nRomPrograms >= 32)
                return {Int32Bytes(0)};
            // Programs are numbered in the order they are stored, from 0 to 31, and 'L' finds them
            // by that number. The buffer is copied and stays loaded.
            s.StoredPrograms[s.nRomPrograms++] = s.ProgramBuffer;
            return {Int32Bytes(static_cast<int32_t>(s.ProgramBuffer.size()))};
        }
    }
}

// A command shorter than the prefix does not match, and an empty prefix matches every command.
bool Matches(const std::string& strCmd, const std::string& strPrefix)
{
    return strCmd.compare(0, strPrefix.size(), strPrefix) == 0;
}

}  // namespace

// --- configurations and faults ---------------------------------------------------------

SimPrinterConfig SimPrinterConfig::Extended(int32_t nSerial, int32_t nSysVersion)
{
    SimPrinterConfig config;
    config.nSerial = nSerial;
    config.nSysVersion = nSysVersion;
    return config;
}

SimPrinterConfig SimPrinterConfig::Classic(int32_t nSerial, int32_t nFirmwareVer)
{
    SimPrinterConfig config;
    config.nSerial = nSerial;
    config.nFirmwareVer = nFirmwareVer;
    config.nPrinterType = 10105;
    config.nSystemType = 320;
    config.strModel = "ZENO_F";
    config.nSysVersion = 0;
    return config;
}

// The other builders start from this one and then change the action. Matching commands count from
// 1: nFirst 2 with nCount 3 hits the second, third and fourth, and an nCount of 0 hits everything
// from nFirst on.
SimFault SimFault::Drop(std::string strCommand, int nFirst, int nCount)
{
    SimFault fault;
    fault.strCommand = std::move(strCommand);
    fault.nFirst = nFirst;
    fault.nCount = nCount;
    fault.Action = SimFaultAction::Drop;
    return fault;
}

SimFault SimFault::Hold(std::string strCommand, int nFirst)
{
    SimFault fault = Drop(std::move(strCommand), nFirst, 1);
    // A hold only sets a flag in the state and leaves the answers in place; the sender has to ask
    // IsHolding before it passes them on.
    fault.Action = SimFaultAction::Hold;
    return fault;
}

SimFault SimFault::Truncate(std::string strCommand, size_t nKeep, int nFirst, int nCount)
{
    SimFault fault = Drop(std::move(strCommand), nFirst, nCount);
    fault.Action = SimFaultAction::Truncate;
    fault.nKeep = nKeep;
    return fault;
}

SimFault SimFault::Replace(std::string strCommand, std::vector<std::string> replacement, int nFirst,
                           int nCount)
{
    SimFault fault = Drop(std::move(strCommand), nFirst, nCount);
    fault.Action = SimFaultAction::Replace;
    fault.Replacement = std::move(replacement);
    return fault;
}

SimFault SimFault::Corrupt(std::string strCommand, size_t nOffset, uint8_t nXor, int nFirst,
                           int nCount)
{
    SimFault fault = Drop(std::move(strCommand), nFirst, nCount);
    fault.Action = SimFaultAction::Corrupt;
    fault.nOffset = nOffset;
    fault.nXor = nXor;
    return fault;
}

SimFault SimFault::CloseLink(std::string strCommand, int nFirst)
{
    SimFault fault = Drop(std::move(strCommand), nFirst, 1);
    fault.Action = SimFaultAction::CloseLink;
    return fault;
}

SimFault SimFault::CorruptCommand(std::string strCommand, size_t nOffset, uint8_t nXor, int nFirst,
                                  int nCount)
{
    SimFault fault = Corrupt(std::move(strCommand), nOffset, nXor, nFirst, nCount);
    fault.Action = SimFaultAction::CorruptCommand;
    return fault;
}

SimFault SimFault::CloseAfterAnswer(std::string strCommand, int nFirst)
{
    SimFault fault = Drop(std::move(strCommand), nFirst, 1);
    fault.Action = SimFaultAction::CloseAfterAnswer;
    return fault;
}

// --- the printer -----------------------------------------------------------------------

SimPrinter::SimPrinter(SimPrinterConfig config)
{
    m_State.Config = std::move(config);
    m_State.Vars[0] = 3;   // idle
    m_State.Vars[16] = 1;  // ready
    // The system version is an ordinary system variable, so SetSysVar can change it later without
    // touching the configuration.
    m_State.SysVars[256] = m_State.Config.nSysVersion;
    // Up to 16 materials fill the slots 20 to 35, where '#' reads them. The copy takes 60 bytes,
    // so each record must be at least that long.
    for (size_t i = 0; i < m_State.Config.Materials.size() && i < 16; ++i)
    {
        const std::string bytes = MaterialRecordBytes(m_State.Config.Materials[i]);
        std::array<uint8_t, 60>& slot = m_State.Slots[static_cast<int32_t>(20 + i)];
        std::memcpy(slot.data(), bytes.data(), slot.size());
    }
}

std::vector<std::string> SimPrinter::OnCommand(const uint8_t* pData, size_t nLen)
{
    std::string strMalformed;
    std::vector<std::string> answers;
    {
        // Held for the whole command, so a test thread never sees a command half done.
        std::lock_guard<std::mutex> guard(m_mutex);
        const std::string strCmd(reinterpret_cast<const char*>(pData), nLen);
        if (m_State.bLogCommands)
            m_State.Log.push_back(strCmd);
        // The log holds what was sent; the printer reads what arrives.
        std::string strArrived = strCmd;
        ApplyCommandFaults(strArrived);
        Command command(m_State, strArrived);
        answers = command.Answer();
        strMalformed = command.strMalformed;
        if (strMalformed.empty())
            ApplyFaults(strCmd, answers);
    }
    if (!strMalformed.empty())
        ReportMalformed(strMalformed);
    return answers;
}

// Changes the command before it is parsed. Faults apply in the order they were added, and each one
// matches against the bytes as earlier ones have left them.
void SimPrinter::ApplyCommandFaults(std::string& strCmd)
{
    for (SimFault& fault : m_State.Faults)
    {
        if (fault.Action != SimFaultAction::CorruptCommand || !Matches(strCmd, fault.strCommand))
            continue;
        // Every match counts, also those before nFirst or after the last hit, as the window is
        // measured in matching commands.
        const int nSeen = ++fault.nSeen;
        if (nSeen < fault.nFirst || (fault.nCount > 0 && nSeen >= fault.nFirst + fault.nCount))
            continue;
        if (fault.nOffset < strCmd.size())
            strCmd[fault.nOffset] = static_cast<char>(strCmd[fault.nOffset] ^ fault.nXor);
    }
}

// Changes the answers of a command that has already taken effect, so a dropped answer does not
// undo the command. Faults build on each other in the order added: a truncation after a
// replacement shortens the replacement.
void SimPrinter::ApplyFaults(const std::string& strCmd, std::vector<std::string>& answers)
{
    for (SimFault& fault : m_State.Faults)
    {
        if (fault.Action == SimFaultAction::CorruptCommand || !Matches(strCmd, fault.strCommand))
            continue;
        const int nSeen = ++fault.nSeen;
        if (nSeen < fault.nFirst || (fault.nCount > 0 && nSeen >= fault.nFirst + fault.nCount))
            continue;
        switch (fault.Action)
        {
            case SimFaultAction::Drop:
                answers.clear();
                break;
            case SimFaultAction::Hold:
                m_State.bHolding = true;
                break;
            case SimFaultAction::Truncate:
                // Each answer is cut on its own, and one already shorter than nKeep is not
                // lengthened.
                for (std::string& answer : answers)
                    answer.resize(std::min(answer.size(), fault.nKeep));
                break;
            case SimFaultAction::Replace:
                answers = fault.Replacement;
                break;
            case SimFaultAction::Corrupt:
                for (std::string& answer : answers)
                    if (fault.nOffset < answer.size())
                        answer[fault.nOffset] =
                            static_cast<char>(answer[fault.nOffset] ^ fault.nXor);
                break;
            case SimFaultAction::CloseLink:
                // The answer is lost and the link is marked closed; CloseAfterAnswer below keeps
                // the answer.
                answers.clear();
                m_State.bLinkClosed = true;
                break;
            case SimFaultAction::CloseAfterAnswer:
                m_State.bCloseAfterAnswer = true;
                break;
            // Not reached, since these faults are skipped above; the case keeps the switch
            // complete.
            case SimFaultAction::CorruptCommand:
                break;
        }
    }
}

// Looks without moving a script on, unlike a 'v' command. The index wraps at 256, so 256 means
// variable 0.
int32_t SimPrinter::Var(int n)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_State.Vars[n & 0xFF];
}

// Ends a script on the variable, as a 'V' command does, but does not act on output ports when it
// sets variable 84.
void SimPrinter::SetVar(int n, int32_t nValue)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.Vars[n & 0xFF] = nValue;
    m_State.VarScripts.erase(n & 0xFF);
}

void SimPrinter::SetVarFloat(int n, float fValue)
{
    // Takes no lock of its own: SetVar does, and the mutex cannot be locked twice by one thread.
    SetVar(n, FloatToBits(fValue));
}

int32_t SimPrinter::SysVar(int32_t n)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_State.SysVars.find(n);
    return it != m_State.SysVars.end() ? it->second : 0;
}

void SimPrinter::SetSysVar(int32_t n, int32_t nValue)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.SysVars[n] = nValue;
    m_State.SysVarScripts.erase(n);
}

// The values appear as 'v' commands read the variable; until then Var and the status record show
// the old one. An empty list leaves the stored value in effect.
void SimPrinter::ScriptVar(int n, std::vector<int32_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.VarScripts[n & 0xFF] = SimScript{std::move(values), 0};
}

void SimPrinter::ScriptSysVar(int32_t n, std::vector<int32_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.SysVarScripts[n] = SimScript{std::move(values), 0};
}

// Applies to operations started from now on; one that is already running keeps its values.
void SimPrinter::ScriptOperation(int32_t nOperateVar, std::vector<int32_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.OperationScripts[nOperateVar] = std::move(values);
}

void SimPrinter::AddFault(SimFault fault)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.Faults.push_back(std::move(fault));
}

void SimPrinter::ClearFaults()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.Faults.clear();
}

void SimPrinter::ReleaseHeld()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.bHolding = false;
}

bool SimPrinter::IsHolding()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_State.bHolding;
}

// Reading clears the mark, so each such fault is reported once. TakeLinkClosed works the same way.
bool SimPrinter::TakeCloseAfterAnswer()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const bool bClose = m_State.bCloseAfterAnswer;
    m_State.bCloseAfterAnswer = false;
    return bClose;
}

bool SimPrinter::TakeLinkClosed()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const bool bClosed = m_State.bLinkClosed;
    m_State.bLinkClosed = false;
    return bClosed;
}

std::vector<std::string> SimPrinter::Log()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_State.Log;
}

void SimPrinter::ClearLog()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_State.Log.clear();
}

// Counts in the log, so it sees only commands received since the last ClearLog, and only while
// logging is on. Malformed commands are logged too.
int SimPrinter::CountCommands(const std::string& strPrefix)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(std::count_if(m_State.Log.begin(), m_State.Log.end(),
                                          [&](const std::string& strCmd)
                                          { return Matches(strCmd, strPrefix); }));
}

// Joins the slot's saved blocks into one program; a slot that was never written gives an empty
// one.
std::vector<MotionCmd> SimPrinter::SlotProgram(int32_t nSlot)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<MotionCmd> program;
    const auto it = m_State.SlotPrograms.find(nSlot);
    if (it != m_State.SlotPrograms.end())
        for (const auto& saved : it->second)
            program.insert(program.end(), saved.second.begin(), saved.second.end());
    return program;
}

double SimPrinter::PlatformHeight()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return PlatformHeightOf(m_State);
}

// Returns the handler that was set before, so a test can put it back when it ends. An empty
// handler sends the messages to stderr.
SimPrinter::MalformedHandler SimPrinter::SetMalformedHandler(MalformedHandler handler)
{
    std::lock_guard<std::mutex> guard(g_handlerMutex);
    MalformedHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

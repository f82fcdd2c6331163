#include "tests/support/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <atomic>
#include <cstdlib>
#include <string>

namespace
{
// The start lies an hour back so that a slightly slow clock still finds the certificate valid; the
// whole window is 3600 + 172800 seconds, or 49 hours.
constexpr long kValidBeforeNowSeconds = 3600;
constexpr long kValidAfterNowSeconds = 2 * 86400;

[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "test certificates: %s failed\n", szWhat);
    std::abort();
}

EVP_PKEY* MakeKey()
{
    // P-256 keys: quick to make and to use in a handshake, even under the
    // sanitizers.
    EVP_PKEY* pKey = EVP_EC_gen("P-256");
    if (!pKey)
        Fail("key generation");
    return pKey;
}

void AddExtension(X509* pCert, X509V3_CTX& context, int nNid, const char* szValue)
{
    // X509_add_ext stores a copy, at the end because of -1, so this function still owns pExtension
    // and frees it.
    X509_EXTENSION* pExtension = X509V3_EXT_conf_nid(nullptr, &context, nNid, szValue);
    if (!pExtension || !X509_add_ext(pCert, pExtension, -1))
        Fail("certificate extension");
    X509_EXTENSION_free(pExtension);
}

// A certificate for pKey named szName, signed by the issuer (itself when
// pIssuer is null).
X509* MakeCertificate(EVP_PKEY* pKey, const char* szName, X509* pIssuer, EVP_PKEY* pIssuerKey)
{
    X509* pCert = X509_new();
    if (!pCert)
        Fail("certificate allocation");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(pCert, 2);
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1)
        Fail("serial number");
    // BN_bin2bn takes the first byte as the most significant, so 0xF3 becomes 0x73 here and 63
    // random bits remain.
    serial[0] &= 0x7F;  // a positive serial number
    BIGNUM* pSerial = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(pSerial, X509_get_serialNumber(pCert));
    BN_free(pSerial);
    X509_gmtime_adj(X509_getm_notBefore(pCert), -kValidBeforeNowSeconds);
    X509_gmtime_adj(X509_getm_notAfter(pCert), kValidAfterNowSeconds);
    // Must come before the extensions, because the "hash" key identifier is computed from this
    // public key. The certificate takes its own reference; pKey stays the caller's to free.
    X509_set_pubkey(pCert, pKey);
    X509_NAME* pName = X509_get_subject_name(pCert);
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(szName), -1, -1, 0);
    // The subject has to be complete by now: a self-signed certificate copies it as its issuer.
    X509_set_issuer_name(pCert, pIssuer ? X509_get_subject_name(pIssuer) : pName);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, pIssuer ? pIssuer : pCert, pCert, nullptr, nullptr, 0);
    AddExtension(pCert, context, NID_subject_key_identifier, "hash");
    if (pIssuer)
    {
        AddExtension(pCert, context, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(pCert, context, NID_key_usage, "critical,digitalSignature");
        AddExtension(pCert, context, NID_ext_key_usage, "serverAuth");
        // A client that connects by address is checked against this entry, not the CN, so
        // connecting as "localhost" would not match.
        AddExtension(pCert, context, NID_subject_alt_name, "IP:127.0.0.1");
        // Taken from the issuer's own key identifier, which the authority received from the "hash"
        // extension when it was made; without one, "always" makes this extension fail.
        AddExtension(pCert, context, NID_authority_key_identifier, "keyid:always");
    }
    else
    {
        AddExtension(pCert, context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(pCert, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!X509_sign(pCert, pIssuerKey ? pIssuerKey : pKey, EVP_sha256()))
        Fail("signing");
    return pCert;
}
}  // namespace

// The pointers start as null, which the free functions accept, so a partly filled Keys can be
// destroyed.
struct TestCertificates::Keys
{
    EVP_PKEY* pAuthorityKey = nullptr;
    X509* pAuthority = nullptr;
    EVP_PKEY* pServerKey = nullptr;
    X509* pServer = nullptr;

    ~Keys()
    {
        X509_free(pServer);
        EVP_PKEY_free(pServerKey);
        X509_free(pAuthority);
        EVP_PKEY_free(pAuthorityKey);
    }
};

TestCertificates::TestCertificates() : m_pKeys(std::make_unique<Keys>())
{
    // Each authority has a name of its own, so that a client never mistakes
    // one for another.
    static std::atomic<int> s_nAuthorities{0};
    // The atomic increment gives distinct numbers, from 1, even to objects built on several
    // threads; another process starts at 1 again.
    const std::string strAuthority = "Orvel test authority " + std::to_string(++s_nAuthorities);
    m_pKeys->pAuthorityKey = MakeKey();
    m_pKeys->pAuthority =
        MakeCertificate(m_pKeys->pAuthorityKey, strAuthority.c_str(), nullptr, nullptr);
    m_pKeys->pServerKey = MakeKey();
    m_pKeys->pServer = MakeCertificate(m_pKeys->pServerKey, "127.0.0.1", m_pKeys->pAuthority,
                                       m_pKeys->pAuthorityKey);
}

TestCertificates::~TestCertificates() = default;

QByteArray TestCertificates::AuthorityPem() const
{
    BIO* pBio = BIO_new(BIO_s_mem());
    if (!pBio || !PEM_write_bio_X509(pBio, m_pKeys->pAuthority))
        Fail("PEM writing");
    char* pData = nullptr;
    // pData points into the BIO's own buffer, which has no terminator, so the bytes are copied by
    // size before BIO_free.
    const long nSize = BIO_get_mem_data(pBio, &pData);
    QByteArray pem(pData, static_cast<int>(nSize));
    BIO_free(pBio);
    return pem;
}

// The pointer is lent: it must not be freed and ends with this object, unless the caller takes a
// reference of its own.
X509* TestCertificates::ServerCertificate() const
{
    return m_pKeys->pServer;
}

EVP_PKEY* TestCertificates::ServerKey() const
{
    return m_pKeys->pServerKey;
}

// Changes the default for the whole process and keeps the authorities already in it.
// Configurations copied earlier do not gain this one, so call it before making the clients.
void TestCertificates::TrustInQt() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(AuthorityPem(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// The static's initializer runs once, even with concurrent first calls, so the authority is added
// to Qt's default a single time and all callers share one server certificate.
const TestCertificates& TestCertificates::Trusted()
{
    // Never freed: requests still running at exit may use the configuration.
    static const TestCertificates* const s_pTrusted = []
    {
        auto* pCertificates = new TestCertificates;
        pCertificates->TrustInQt();
        return pCertificates;
    }();
    return *s_pTrusted;
}

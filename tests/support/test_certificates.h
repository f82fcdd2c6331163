#pragma once

// A certificate authority and a server certificate for the IP address
// 127.0.0.1, made with OpenSSL when a test needs them and never stored: each
// test process has its own keys, so nothing secret is committed and no
// certificate outlives its run.

#include <QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The authority's certificate in PEM form, for a client to trust.
    QByteArray AuthorityPem() const;
    // The server's certificate (signed by the authority) and its key; they
    // stay owned by this object.
    X509* ServerCertificate() const;
    EVP_PKEY* ServerKey() const;

    // Adds the authority to Qt's default TLS configuration, so that every
    // request made afterwards trusts it besides the platform's own list.
    void TrustInQt() const;

    // The one authority that the tests trust; made on first use.
    static const TestCertificates& Trusted();

private:
    struct Keys;
    std::unique_ptr<Keys> m_pKeys;
};

// A certificate authority and a server certificate made with openssl for the tests of TLS
// peers: the files, which a server or broker loads and a client trusts.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "support/peer_required.h"
#include "support/test_files.h"

namespace zephyra::test {

struct TestCertificateFiles {
    std::string caFile;    ///< the authority's certificate (PEM), for the client to trust
    std::string certFile;  ///< the server's certificate (PEM), signed by the authority
    std::string keyFile;   ///< the server's key (PEM)
};

/// Makes an authority and a server certificate for `subjectAltName` in `folder`; no value, with
/// `why`, when openssl is missing or fails.
inline std::optional<TestCertificateFiles> MakeTestCertificates(
    const TempFolder& folder, std::string& why,
    const std::string& subjectAltName = "IP:127.0.0.1,DNS:localhost") {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        why = "openssl is not installed";
        return std::nullopt;
    }
    const QString dir = QString::fromStdString(folder.string());
    folder.write("server.ext",
                 "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                 "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                     subjectAltName + "\n");
    const std::vector<QStringList> steps{
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj",
         "/CN=Zephyra test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=Zephyra test server"},
        {"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
         dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile",
         dir + "/server.ext"},
    };
    for (const QStringList& arguments : steps) {
        QProcess process;
        process.start(openssl, arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            why = "openssl failed: " + process.readAllStandardError().toStdString();
            return std::nullopt;
        }
    }
    return TestCertificateFiles{folder.file("ca.pem"), folder.file("server.pem"),
                                folder.file("server.key")};
}

}  // namespace zephyra::test

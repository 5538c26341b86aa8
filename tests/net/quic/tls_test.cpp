#include "net/quic/tls.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace skarvelons::net::quic {
namespace {

std::string pem(const std::string& label, const Der& der) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (std::size_t i = 0; i < der.size(); i += 3) {
        std::uint32_t v = der[i] << 16;
        if (i + 1 < der.size()) v |= der[i + 1] << 8;
        if (i + 2 < der.size()) v |= der[i + 2];
        b64 += alphabet[(v >> 18) & 63];
        b64 += alphabet[(v >> 12) & 63];
        b64 += i + 1 < der.size() ? alphabet[(v >> 6) & 63] : '=';
        b64 += i + 2 < der.size() ? alphabet[v & 63] : '=';
    }
    std::string out = "-----BEGIN " + label + "-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out + "-----END " + label + "-----\n";
}

class TempDir {
public:
    TempDir() : path_(std::filesystem::temp_directory_path() / ("skarvelons_tls_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::filesystem::path path(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

TEST(Tls, SelfSignedCertificatesDifferPerStartAndMakeAServer) {
    auto a = generate_self_signed();
    auto b = generate_self_signed();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->chain.size(), 1u);
    EXPECT_NE(a->chain[0], b->chain[0]);
    EXPECT_EQ(a->key.form, KeyForm::Pkcs8);
    EXPECT_TRUE(ServerConfig::create(*a, nullptr).has_value());
}

TEST(Tls, ServerConfigRefusesAnEmptyChainAndAForeignKey) {
    auto a = generate_self_signed();
    auto b = generate_self_signed();
    ASSERT_TRUE(a && b);
    auto empty = ServerConfig::create(CertifiedKey{{}, a->key}, nullptr);
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().starts_with("cannot create server config: ")) << empty.error();
    auto mismatch = ServerConfig::create(CertifiedKey{a->chain, b->key}, nullptr);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_TRUE(mismatch.error().starts_with("cannot create server config: ")) << mismatch.error();
}

TEST(Tls, PemFilesLoadWithTheirErrorTexts) {
    TempDir dir;
    auto cert = generate_self_signed();
    ASSERT_TRUE(cert);
    const std::string cert_pem = pem("CERTIFICATE", cert->chain[0]);
    const std::string key_pem = pem("PRIVATE KEY", cert->key.der);
    const auto cert_path = dir.write("chain.pem", "junk before\n" + cert_pem + pem("X509 CRL", {1, 2, 3}) + cert_pem);
    // A key file that starts with a certificate block is accepted.
    const auto key_path = dir.write("key.pem", cert_pem + key_pem);

    auto loaded = load_cert_files(cert_path, key_path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->chain.size(), 2u);
    EXPECT_EQ(loaded->chain[0], cert->chain[0]);
    EXPECT_EQ(loaded->key.der, cert->key.der);
    EXPECT_EQ(loaded->key.form, KeyForm::Pkcs8);
    EXPECT_TRUE(ServerConfig::create(*loaded, nullptr).has_value());

    const auto missing = dir.path("missing.pem");
    auto r = load_cert_files(missing, key_path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "failed loading certificate chain at \"" + missing.string() + "\": No such file or directory");
    r = load_cert_files(cert_path, missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "failed loading private key at \"" + missing.string() + "\": No such file or directory");
    r = load_cert_files(cert_path, dir.write("only_certs.pem", cert_pem));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no private key found");
    r = load_cert_files(dir.write("bad.pem", "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n"),
                        key_path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("failed parsing certificates, make sure they're in PEM format: ")) << r.error();
    r = load_cert_files(cert_path, dir.write("cut.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("failed parsing private key, make sure it's in the PEM format: ")) << r.error();
    // No certificate block at all is not refused here; the server config is.
    auto none = load_cert_files(dir.write("none.pem", "nothing\n"), key_path);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->chain.empty());
}

TEST(Tls, KeyFormsFollowTheBlockLabel) {
    const Der d{0x30, 0x03, 0x02, 0x01, 0x00};
    struct Case {
        const char* label;
        KeyForm form;
    };
    for (const Case& c : {Case{"RSA PRIVATE KEY", KeyForm::Pkcs1}, Case{"EC PRIVATE KEY", KeyForm::Sec1},
                          Case{"PRIVATE KEY", KeyForm::Pkcs8}}) {
        auto k = parse_pem_private_key(pem(c.label, d));
        ASSERT_TRUE(k.has_value()) << c.label;
        EXPECT_EQ(k->form, c.form);
        EXPECT_EQ(k->der, d);
    }
}

TEST(Tls, TransportModes) {
    struct Case {
        TransportMode mode;
        long idle_ms;
        std::optional<long> keep_alive_ms;
    };
    for (const Case& c : {Case{TransportMode::Normal, 30000, std::nullopt}, Case{TransportMode::LongIdle, 120000, std::nullopt},
                          Case{TransportMode::KeepAlive, 120000, 105000}}) {
        auto t = transport_config(c.mode);
        EXPECT_EQ(t->max_idle_timeout.count(), c.idle_ms);
        EXPECT_EQ(t->keep_alive_interval.has_value(), c.keep_alive_ms.has_value());
        if (c.keep_alive_ms) {
            EXPECT_EQ(t->keep_alive_interval->count(), *c.keep_alive_ms);
        }
    }
    EXPECT_TRUE(new_insecure(TransportMode::Normal).has_value());
    EXPECT_TRUE(new_verifying(TransportMode::LongIdle).has_value());
}

}  // namespace
}  // namespace skarvelons::net::quic

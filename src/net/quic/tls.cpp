/*
 * Turns PEM text and files into DER certificate chains and private keys, generates a self-signed
 * ECDSA certificate, and builds the GnuTLS credentials and priority objects that server and client
 * configurations own. PEM parsing runs in two steps: pem_blocks cuts the text into labelled
 * bodies, then base64_decode turns each wanted body into DER. load_cert_files chains file reading
 * and both parsers, and prefixes each error with the stage that failed. Each config factory fills
 * an Impl step by step and moves it into a config only at the end; the Impl destructors free
 * whatever was allocated, so an early return leaks nothing.
 */
#include "net/quic/tls.hpp"

#include "net/quic/detail/engine.hpp"

#include <gnutls/x509.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace skarvelons::net::quic {

namespace {

// TLS 1.3 only, with the AEADs QUIC defines; no middlebox compatibility mode.
constexpr const char* priority_text =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "%DISABLE_TLS13_COMPAT_MODE";

// Every GnuTLS failure below passes its negative return code through here to get the library's
// message.
std::string gnutls_text(int rv) { return gnutls_strerror(rv); }

// One section of a PEM text; the label is the text between "-----BEGIN " and the next dashes, for
// example "CERTIFICATE".
struct PemBlock {
    std::string label;
    std::string body;  // base64 text between the markers
};

// Decodes standard base64 ('+' and '/'), skipping spaces, tabs and line breaks. Any other
// character, a symbol after '=', or a bad length gives nothing. Bits gather in acc six at a time,
// and a byte goes out as soon as eight are there, so acc never holds more than 12 bits. For
// "TWE=": T and W give 12 bits, one byte 'M' goes out with 4 bits kept; E makes 10 bits, 'a' goes
// out, and the last 2 bits are dropped.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    // Three bytes per four symbols; skipped whitespace and padding only make this an overestimate.
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t pad = 0, digits = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return std::nullopt;  // data after padding
        int v = value(c);
        if (v < 0) return std::nullopt;
        ++digits;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // At most two '=', symbols and padding together must fill whole groups of four, and a lone
    // symbol in a last group carries only six bits, too few for a byte. Unpadded text whose length
    // is 2 or 3 mod 4 therefore fails here too.
    if (pad > 2 || (digits + pad) % 4 != 0 || digits % 4 == 1) return std::nullopt;
    return out;
}

// Splits a PEM text into blocks. Text outside blocks is ignored, as PEM
// readers do; a block without its end marker or with a bad body is an error.
std::expected<std::vector<PemBlock>, std::string> pem_blocks(std::string_view text) {
    std::vector<PemBlock> out;
    std::size_t pos = 0;
    constexpr std::string_view begin = "-----BEGIN ", end = "-----END ", dashes = "-----";
    // Each pass searches from just after the previous END marker, so text between blocks is never
    // examined.
    while (true) {
        std::size_t b = text.find(begin, pos);
        if (b == std::string_view::npos) break;
        std::size_t label_start = b + begin.size();
        std::size_t label_end = text.find(dashes, label_start);
        std::size_t eol = text.find('\n', label_start);
        // The label's closing dashes must come before the line ends, so dashes on a later line are
        // never taken as the end of a broken BEGIN line.
        if (label_end == std::string_view::npos || (eol != std::string_view::npos && label_end > eol))
            return std::unexpected("malformed PEM begin line");
        std::string label(text.substr(label_start, label_end - label_start));
        // Only an END with the same label closes the block. An END with another label is passed
        // over, and if no matching END follows, the whole text fails.
        std::string end_marker = std::string(end) + label + std::string(dashes);
        std::size_t body_start = label_end + dashes.size();
        std::size_t e = text.find(end_marker, body_start);
        if (e == std::string_view::npos) return std::unexpected("section end \"" + end_marker + "\" missing");
        // The body keeps the line breaks between the markers; base64_decode skips them.
        out.push_back({label, std::string(text.substr(body_start, e - body_start))});
        // The search resumes after this END marker, so blocks come out in file order.
        pos = e + end_marker.size();
    }
    return out;
}

// Tiny RAII holders for GnuTLS objects.
struct Crt {
    // Null until an init call succeeds, so a holder whose init failed frees nothing.
    gnutls_x509_crt_t p = nullptr;
    ~Crt() {
        if (p) gnutls_x509_crt_deinit(p);
    }
};
struct Key {
    gnutls_x509_privkey_t p = nullptr;
    ~Key() {
        if (p) gnutls_x509_privkey_deinit(p);
    }
};
// Owns memory that a GnuTLS export call allocated and releases it with gnutls_free; bytes() copies
// it out before that.
struct Datum {
    gnutls_datum_t d{nullptr, 0};
    ~Datum() {
        if (d.data) gnutls_free(d.data);
    }
    std::vector<std::uint8_t> bytes() const { return {d.data, d.data + d.size}; }
};

// Reads a whole file as bytes. A failed open reports errno's text, or ENOENT's when errno is zero;
// a stream left bad after reading reports EIO's text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec(errno ? errno : ENOENT, std::generic_category());
        return std::unexpected(ec.message());
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::unexpected(std::error_code(EIO, std::generic_category()).message());
    return s.str();
}

}  // namespace

std::expected<std::vector<Der>, std::string> parse_pem_certificates(std::string_view pem) {
    auto blocks = pem_blocks(pem);
    if (!blocks) return std::unexpected(blocks.error());
    std::vector<Der> out;
    for (const auto& b : *blocks) {
        // Blocks with other labels, such as a key kept in the same file, are not decoded, so bad
        // base64 in them never fails this parse.
        if (b.label != "CERTIFICATE") continue;
        auto der = base64_decode(b.body);
        if (!der) return std::unexpected("invalid base64 in CERTIFICATE section");
        out.push_back(std::move(*der));
    }
    return out;
}

std::expected<PrivateKey, std::string> parse_pem_private_key(std::string_view pem) {
    auto blocks = pem_blocks(pem);
    if (!blocks) return std::unexpected(blocks.error());
    // Only the first block with one of the three key labels is decoded, and its label alone sets
    // the form; any later key block is ignored.
    for (const auto& b : *blocks) {
        KeyForm form;
        if (b.label == "RSA PRIVATE KEY") form = KeyForm::Pkcs1;
        else if (b.label == "EC PRIVATE KEY") form = KeyForm::Sec1;
        else if (b.label == "PRIVATE KEY") form = KeyForm::Pkcs8;
        else continue;
        auto der = base64_decode(b.body);
        if (!der) return std::unexpected("invalid base64 in " + b.label + " section");
        return PrivateKey{std::move(*der), form};
    }
    return std::unexpected("no private key found");
}

std::expected<CertifiedKey, std::string> load_cert_files(const std::filesystem::path& cert_path,
                                                         const std::filesystem::path& key_path) {
    auto cert_text = read_file(cert_path);
    if (!cert_text)
        return std::unexpected("failed loading certificate chain at \"" + cert_path.string() + "\": " +
                               cert_text.error());
    auto chain = parse_pem_certificates(*cert_text);
    if (!chain)
        return std::unexpected("failed parsing certificates, make sure they're in PEM format: " + chain.error());
    auto key_text = read_file(key_path);
    if (!key_text)
        return std::unexpected("failed loading private key at \"" + key_path.string() + "\": " + key_text.error());
    auto key = parse_pem_private_key(*key_text);
    if (!key) {
        // The missing-key message from parse_pem_private_key passes through without a prefix. It
        // is recognised by comparing strings, so changing that text there breaks this check.
        if (key.error() == "no private key found") return std::unexpected(key.error());
        return std::unexpected("failed parsing private key, make sure it's in the PEM format: " + key.error());
    }
    return CertifiedKey{std::move(*chain), std::move(*key)};
}

std::expected<CertifiedKey, std::string> generate_self_signed(std::string_view dns_name) {
    // Both holders free the GnuTLS key and certificate on every return, success included; the DER
    // is copied out first.
    Key key;
    Crt crt;
    int rv;
    auto fail = [](int r) { return std::unexpected(gnutls_text(r)); };
    if ((rv = gnutls_x509_privkey_init(&key.p)) < 0) return fail(rv);
    if ((rv = gnutls_x509_privkey_generate(key.p, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
                                           0)) < 0)
        return fail(rv);
    if ((rv = gnutls_x509_crt_init(&crt.p)) < 0) return fail(rv);
    // X.509 version 3, which the extensions set below require.
    if ((rv = gnutls_x509_crt_set_version(crt.p, 3)) < 0) return fail(rv);
    std::array<std::uint8_t, 16> serial;
    // Sixteen random bytes form the serial; the next two lines force the first of them into 0x01
    // to 0x7f.
    if ((rv = gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size())) < 0) return fail(rv);
    serial[0] &= 0x7f;
    serial[0] |= 0x01;  // positive, no leading zero byte
    if ((rv = gnutls_x509_crt_set_serial(crt.p, serial.data(), serial.size())) < 0) return fail(rv);
    const std::time_t now = std::time(nullptr);
    // Valid from a minute before now, so a peer whose clock runs slightly behind still accepts it.
    if ((rv = gnutls_x509_crt_set_activation_time(crt.p, now - 60)) < 0) return fail(rv);
    // Far in the future: nobody renews this certificate.
    if ((rv = gnutls_x509_crt_set_expiration_time(crt.p, static_cast<std::time_t>(4102444800))) < 0) return fail(rv);
    // The DNS name goes into both the common name and the alternative name. Its length is passed
    // explicitly, so dns_name need not be null-terminated.
    if ((rv = gnutls_x509_crt_set_dn_by_oid(crt.p, GNUTLS_OID_X520_COMMON_NAME, 0, dns_name.data(), static_cast<unsigned>(dns_name.size()))) < 0)
        return fail(rv);
    if ((rv = gnutls_x509_crt_set_subject_alt_name(crt.p, GNUTLS_SAN_DNSNAME, dns_name.data(),
                                                   static_cast<unsigned>(dns_name.size()), GNUTLS_FSAN_SET)) < 0)
        return fail(rv);
    if ((rv = gnutls_x509_crt_set_key(crt.p, key.p)) < 0) return fail(rv);
    // Not a CA (flag 0), with no path-length constraint (-1).
    if ((rv = gnutls_x509_crt_set_basic_constraints(crt.p, 0, -1)) < 0) return fail(rv);
    if ((rv = gnutls_x509_crt_set_key_usage(crt.p, GNUTLS_KEY_DIGITAL_SIGNATURE)) < 0) return fail(rv);
    if ((rv = gnutls_x509_crt_set_key_purpose_oid(crt.p, GNUTLS_KP_TLS_WWW_SERVER, 0)) < 0) return fail(rv);
    // Self-signed: the certificate is its own issuer and is signed with its own key.
    if ((rv = gnutls_x509_crt_sign2(crt.p, crt.p, key.p, GNUTLS_DIG_SHA256, 0)) < 0) return fail(rv);
    Datum cert_der, key_der;
    if ((rv = gnutls_x509_crt_export2(crt.p, GNUTLS_X509_FMT_DER, &cert_der.d)) < 0) return fail(rv);
    // The key is exported as plain, unencrypted PKCS #8 DER, which is why it is tagged
    // KeyForm::Pkcs8 below.
    if ((rv = gnutls_x509_privkey_export2_pkcs8(key.p, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &key_der.d)) <
        0)
        return fail(rv);
    CertifiedKey out;
    out.chain.push_back(cert_der.bytes());
    out.key = PrivateKey{key_der.bytes(), KeyForm::Pkcs8};
    return out;
}

// Frees only what was allocated, so an Impl abandoned by a failing create is released with
// whatever it got.
ServerConfig::Impl::~Impl() {
    if (cred) gnutls_certificate_free_credentials(cred);
    if (priority) gnutls_priority_deinit(priority);
}
ClientConfig::Impl::~Impl() {
    if (cred) gnutls_certificate_free_credentials(cred);
    if (priority) gnutls_priority_deinit(priority);
}
// Defaulted here, where Impl is a complete type, so unique_ptr<Impl> can delete it.
ServerConfig::~ServerConfig() = default;
ClientConfig::~ClientConfig() = default;

std::expected<std::shared_ptr<const ServerConfig>, std::string> ServerConfig::create(
    const CertifiedKey& cert, std::shared_ptr<const TransportConfig> transport) {
    auto fail = [](std::string why) { return std::unexpected("cannot create server config: " + why); };
    // An empty chain fails before any GnuTLS object is allocated.
    if (cert.chain.empty()) return fail("no certificates given");
    auto impl = std::make_unique<Impl>();
    int rv;
    if ((rv = gnutls_certificate_allocate_credentials(&impl->cred)) < 0) return fail(gnutls_text(rv));
    if ((rv = gnutls_priority_init(&impl->priority, priority_text, nullptr)) < 0) return fail(gnutls_text(rv));
    // crts frees every imported certificate when create returns, on success or failure. raw passes
    // their bare handles to set_x509_key in chain order, leaf first.
    std::vector<Crt> crts(cert.chain.size());
    std::vector<gnutls_x509_crt_t> raw;
    for (std::size_t i = 0; i < cert.chain.size(); ++i) {
        if ((rv = gnutls_x509_crt_init(&crts[i].p)) < 0) return fail(gnutls_text(rv));
        // The datum points into the caller's DER without copying; the const_cast is needed only
        // because the C type takes a non-const pointer.
        gnutls_datum_t d{const_cast<unsigned char*>(cert.chain[i].data()),
                         static_cast<unsigned>(cert.chain[i].size())};
        if ((rv = gnutls_x509_crt_import(crts[i].p, &d, GNUTLS_X509_FMT_DER)) < 0) return fail(gnutls_text(rv));
        raw.push_back(crts[i].p);
    }
    Key key;
    if ((rv = gnutls_x509_privkey_init(&key.p)) < 0) return fail(gnutls_text(rv));
    gnutls_datum_t kd{const_cast<unsigned char*>(cert.key.der.data()), static_cast<unsigned>(cert.key.der.size())};
    // The key is handed over as DER with no password and flags 0; cert.key.form is not passed.
    if ((rv = gnutls_x509_privkey_import2(key.p, &kd, GNUTLS_X509_FMT_DER, nullptr, 0)) < 0)
        return fail(gnutls_text(rv));
    if ((rv = gnutls_certificate_set_x509_key(impl->cred, raw.data(), static_cast<unsigned>(raw.size()), key.p)) < 0)
        return fail(gnutls_text(rv));
    // Built with new rather than make_shared because the constructor is private.
    auto c = std::shared_ptr<ServerConfig>(new ServerConfig());
    c->impl_ = std::move(impl);
    // Without a transport config, the server runs with Normal mode's settings.
    c->transport_ = transport ? std::move(transport) : transport_config(TransportMode::Normal);
    return c;
}

std::expected<std::shared_ptr<const ClientConfig>, std::string> ClientConfig::create(
    bool verify, std::shared_ptr<const TransportConfig> transport) {
    auto fail = [](std::string why) { return std::unexpected("cannot create QUIC client config: " + why); };
    auto impl = std::make_unique<Impl>();
    int rv;
    if ((rv = gnutls_certificate_allocate_credentials(&impl->cred)) < 0) return fail(gnutls_text(rv));
    if (verify) {
        // A machine without a trust store still gets a working (refusing)
        // verifying configuration.
        (void)gnutls_certificate_set_x509_system_trust(impl->cred);
    }
    if ((rv = gnutls_priority_init(&impl->priority, priority_text, nullptr)) < 0) return fail(gnutls_text(rv));
    auto c = std::shared_ptr<ClientConfig>(new ClientConfig());
    c->verify_ = verify;
    c->impl_ = std::move(impl);
    c->transport_ = transport ? std::move(transport) : transport_config(TransportMode::Normal);
    return c;
}

namespace {

// Copies a mode's settings into a fresh config and changes only handshake_timeout.
std::shared_ptr<const TransportConfig> with_handshake_timeout(TransportMode mode,
                                                              std::chrono::milliseconds handshake_timeout) {
    auto transport = std::make_shared<TransportConfig>(*transport_config(mode));
    transport->handshake_timeout = handshake_timeout;
    return transport;
}

}  // namespace

// verify false, so create loads no system trust into the credentials.
std::expected<std::shared_ptr<const ClientConfig>, std::string> new_insecure(
    TransportMode mode, std::chrono::milliseconds handshake_timeout) {
    return ClientConfig::create(false, with_handshake_timeout(mode, handshake_timeout));
}

// verify true, so the system trust store is loaded into the credentials.
std::expected<std::shared_ptr<const ClientConfig>, std::string> new_verifying(
    TransportMode mode, std::chrono::milliseconds handshake_timeout) {
    return ClientConfig::create(true, with_handshake_timeout(mode, handshake_timeout));
}

}  // namespace skarvelons::net::quic

/*
 * Reduces the three data files and the answer key to one SHA-256 value. Each file is streamed
 * through its own hash, the hexadecimal digests are joined one a line in a fixed order, and that
 * text with the key is hashed again. One unreadable file leaves the whole without a result.
 */
#include "fingerprint.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "format.h"

namespace material {
namespace {

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string sha256(const std::string& text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return hex(digest.data(), digest.size());
}

// The SHA-256 of a regular file's bytes, read without waiting for a FIFO's writer.
std::optional<std::string> file_sha256(const std::string& path) {
    // The type is tested with fstat on the descriptor already open, so the file that is checked is
    // the file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    sha256_ctx context;
    sha256_init(&context);
    bool read_whole = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    for (std::array<std::uint8_t, 65536> block{}; read_whole;) {
        const ssize_t n = read(fd, block.data(), block.size());
        // Zero is the end of the file. A negative count is a read error and must give no result,
        // or the digest of a partly read file would pass for the whole.
        if (n <= 0) {
            read_whole = n == 0;
            break;
        }
        sha256_update(&context, static_cast<std::size_t>(n), block.data());
    }
    close(fd);
    if (!read_whole) return std::nullopt;
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return hex(digest.data(), digest.size());
}

}  // namespace

std::optional<std::string> fingerprint(const std::string& folder, const std::string& key) {
    std::string text;
    for (const char* name : {format::kQuestionFile, format::kAnswerFile, format::kPictureFile}) {
        const auto digest = file_sha256(folder + "/" + name);
        if (!digest) return std::nullopt;
        // The order of the names and the line feeds are part of the hashed text: changing either
        // changes the fingerprint of the same material.
        text += *digest + "\n";
    }
    return sha256(text + key + "\n");
}

const char* built_fingerprint() {
    // The included text becomes the returned expression, so it has to be something that converts
    // to const char*, such as a string literal.
    return
#include "material_fingerprint.inc"
        ;
}

}  // namespace material

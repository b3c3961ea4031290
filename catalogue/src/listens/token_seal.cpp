/*
 * Encrypts short secrets with libsodium's secretbox, under a key kept in a file. `open` reads that
 * key, or makes one when there is no file yet, and is the way to get a `TokenSeal`. `seal` turns a
 * secret into hex text holding the nonce and the encrypted box; `unseal` takes that text apart
 * again and gives nothing unless every check passes. Losing the key file makes everything sealed
 * with it unreadable.
 */
#include "catalogue/src/listens/token_seal.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orvel::catalogue {
namespace {

// libsodium also writes a terminating zero, hence the extra character that is removed again: 2
// bytes need room for 5 characters and return 4.
std::string to_hex(const std::string& bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    hex.pop_back();
    return hex;
}

// Closes the descriptor on every way out of `open`. It cannot be copied, as two owners would close
// the same number twice; a failed open (negative) is held but not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<TokenSeal> TokenSeal::open(const std::string& data_dir) {
    // A negative value alone is a failure: the call returns 1 when the library is already running,
    // as it is when `open` calls itself below.
    if (sodium_init() < 0) return make_error("failed to start libsodium");
    auto path = (std::filesystem::path(data_dir) / "secrets.key").string();
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    {
        FileDescriptor existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (existing.get() >= 0) {
            auto got = ::read(existing.get(), key.data(), key.size());
            if (got != static_cast<ssize_t>(key.size())) return make_error("failed to read " + path + ": too short");
            return TokenSeal(key);
        }
        // Only a missing file leads on to making a key. A file that is there but cannot be opened
        // is an error, because a fresh key could not unseal what is already stored.
        if (errno != ENOENT) return make_error("failed to open " + path + ": " + std::strerror(errno));
    }
    randombytes_buf(key.data(), key.size());
    // Written under another name and linked into place, so a crash never leaves half a key.
    auto partial = path + ".new";
    // A partial file left by an interrupted run is emptied and used again.
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return make_error("failed to create " + partial + ": " + std::strerror(errno));
    // The sync comes before the link, so the final name never points to a key that has not reached
    // the disk.
    if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd.get()) != 0)
        return make_error("failed to write " + partial + ": " + std::strerror(errno));
    // A link fails when the name is taken, whereas a rename would replace a key another process
    // may already have sealed with.
    if (::link(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        // Another process made the key meanwhile: use that one.
        if (errno == EEXIST) return open(data_dir);
        return make_error("failed to keep " + path + ": " + std::strerror(errno));
    }
    ::unlink(partial.c_str());
    return TokenSeal(key);
}

// The result is the hex of nonce, tag and ciphertext: a 36-byte token gives 24 + 16 + 36 = 76
// bytes, so 152 characters. The nonce is new each time, as secretbox needs under one key, so
// sealing the same secret twice gives different texts.
std::string TokenSeal::seal(const std::string& secret) const {
    std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    std::string box(secret.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key_.data()));
    return to_hex(nonce + box);
}

std::optional<std::string> TokenSeal::unseal(const std::string& sealed) const {
    std::string bytes(sealed.size() / 2, '\0');
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, anything that is not hex, or an odd number
    // of digits, makes this fail.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), sealed.data(), sealed.size(),
                       nullptr, &length, nullptr) != 0)
        return std::nullopt;
    bytes.resize(length);
    // Keeps the subtraction below from wrapping around. Exactly 40 bytes is allowed and stands for
    // an empty secret.
    if (bytes.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    auto nonce = bytes.substr(0, crypto_secretbox_NONCEBYTES);
    auto box = bytes.substr(crypto_secretbox_NONCEBYTES);
    std::string secret(box.size() - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked as part of opening, so a changed byte or another key ends here rather
    // than giving garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()),
                                   reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                                   reinterpret_cast<const unsigned char*>(nonce.data()),
                                   reinterpret_cast<const unsigned char*>(key_.data())) != 0)
        return std::nullopt;
    return secret;
}

}  // namespace orvel::catalogue

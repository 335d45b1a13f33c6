/*
 * Feeds bytes to one OpenSSL digest context and writes the result as hex; a failed setup or update
 * leaves ok_ false, after which later updates are skipped and hex_digest() returns an empty
 * string.
 */
#include "core/sha256.h"

#include <openssl/evp.h>

namespace norvik {

// ctx_ is declared before ok_, so it is already set when the second initializer reads it.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()), ok_(ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1) {}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, std::size_t size) {
    if (ok_ && EVP_DigestUpdate(ctx_, data, size) != 1) ok_ = false;
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &len) != 1) return {};
    std::string hex(static_cast<std::size_t>(len) * 2, '0');
    constexpr char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace norvik

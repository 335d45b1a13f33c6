#pragma once
// SHA-256 through OpenSSL, fed piece by piece.
#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace norvik {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool ok() const { return ok_; }
    void update(const void* data, std::size_t size);
    // 64 lower-case hex digits; the object is spent afterwards.
    std::string hex_digest();

private:
    evp_md_ctx_st* ctx_;
    bool ok_;
};

}  // namespace norvik

#pragma once
// The archive's one error type. Its display texts are Italian because they go
// into log lines and the pet's wrapped messages; `Message` carries a text that
// was already chosen in the UI language of its moment.
#include <string>

#include "core/language.h"

namespace norvik {

class StoreError {
public:
    enum class Kind { sqlite, io, newer_schema, message };

    // An error of the database engine or of our access layer over it.
    // `code` is the extended SQLite result code.
    static StoreError sqlite(int code, std::string text);
    // A file-system error, raised while setting a damaged archive aside.
    static StoreError io(std::string text);
    static StoreError newer_schema(int version);
    static StoreError message(std::string text);
    // A validation message in the UI language current at this moment.
    static StoreError message(BiText text);

    Kind kind() const { return kind_; }
    int extended_code() const { return code_; }
    int primary_code() const { return code_ & 0xff; }
    int schema_version() const { return schema_; }
    // The engine's, system's or message's own text, without the prefix.
    const std::string& text() const { return text_; }

    // "archivio: {}", "archivio di una versione più recente di Norvik (schema {})"
    // or the message itself.
    std::string display() const;

    bool operator==(const StoreError&) const = default;

private:
    StoreError(Kind kind, int code, int schema, std::string text)
        : kind_(kind), code_(code), schema_(schema), text_(std::move(text)) {}

    Kind kind_;
    int code_ = 0;
    int schema_ = 0;
    std::string text_;
};

}  // namespace norvik

// What the user reads about a download.
#include <gtest/gtest.h>

#include "core/language.h"
#include "llm/download/download_task.h"

namespace norvik {
namespace {

// Pins the exact sentences a download produces: what the user reads when space, network, disk or
// checksum fails, what a computer with little memory is told, and the Italian wording of the error
// itself for the log. Each test fixes the language with a LanguageOverride, calls a pure text
// function and compares whole strings, so a changed comma fails too. Sizes are given in bytes and
// shown in units of 2^30 with at most one decimal, as in 2356738208 bytes becoming 2,2 GB. No
// download runs and no disk is touched.
TEST(NoSpaceText, NamesWhatIsNeededAndAnotherPartialDownload) {
    LanguageOverride it(Language::it);
    EXPECT_EQ(say_no_space(std::nullopt, std::nullopt), "Non c'è abbastanza spazio per il mio cervello.");
    EXPECT_EQ(say_no_space(std::nullopt, 2356738208ULL),
              "Non c'è abbastanza spazio per il mio cervello: servono 2,2 GB liberi.");
    // 2147023008 bytes is 1.9996 units of 2^30, which rounds to 2.0 and is shown as a bare "2"
    // without a decimal. The named partial download adds its own sentence with its own size,
    // 1073741824 bytes or 1 GB.
    EXPECT_EQ(say_no_space(std::pair{std::string("Ministral 3 3B"), 1073741824ULL}, 2147023008ULL),
              "Non c'è abbastanza spazio per il mio cervello: servono 2 GB liberi. Un download interrotto di "
              "Ministral 3 3B occupa 1 GB: lo puoi eliminare in Impostazioni, Modello.");
    // Created while the Italian override is still alive: the newer one decides the language until
    // the scope ends.
    LanguageOverride en(Language::en);
    EXPECT_EQ(say_no_space(std::nullopt, 2356738208ULL), "There isn't enough space for my brain: I need 2.2 GB free.");
}

// The same I/O error can mean two things to the user, so the size of the partial file decides.
// 4160749567 is 4 GiB - 1, the largest FAT32 file, less 128 MiB: an EIO with that much already
// written is read as the FAT32 limit, and one byte less gives the general disk sentence. EFBIG
// means the limit at any size, and ENOSPC gives the space sentence without an amount.
TEST(FailureText, DependsOnTheErrorAndTheDisk) {
    LanguageOverride it(Language::it);
    const std::string fat =
        "Questo disco non contiene file così grandi (succede con FAT32): per questo modello serve un disco in exFAT o "
        "NTFS.";
    const std::string disk = "Non riesco a salvare il mio cervello sul disco.";
    const struct {
        DownloadError error;
        // Bytes this download had already written when it failed; in this table it matters only
        // for the two EIO rows.
        std::uint64_t own_partial;
        std::string expected;
    } cases[] = {
        {DownloadError::network("x"), 0,
         "Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo quando mi dai dei file."},
        {DownloadError::no_connection("x"), 0,
         "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file."},
        {DownloadError::sha256_mismatch(), 0,
         "Il cervello scaricato era rovinato: lo riscarico quando mi dai dei file."},
        {DownloadError::no_space(2356738208ULL, 5), 0,
         "Non c'è abbastanza spazio per il mio cervello: servono 2,2 GB liberi."},
        {DownloadError::io_error(IoError::from_errno(EFBIG)), 0, fat},
        {DownloadError::io_error(IoError::from_errno(EIO)), 4160749567ULL, fat},
        {DownloadError::io_error(IoError::from_errno(EIO)), 4160749566ULL, disk},
        {DownloadError::io_error(IoError::from_errno(ENOSPC)), 0, "Non c'è abbastanza spazio per il mio cervello."},
        {DownloadError::io_error(IoError::from_errno(EACCES)), 0, disk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_failure_text(c.error, c.own_partial, std::nullopt), c.expected) << c.error.message();
    }
    // Only the start is compared, so the promise of a new attempt that may follow is not pinned
    // here.
    EXPECT_TRUE(download_failure_text(DownloadError::bad_response("x"), 0, std::nullopt)
                    .starts_with("Non riesco a scaricare il mio cervello: il server ha risposto in modo inatteso."));
}

// A failure promises a new attempt: at the next files for nobody in
// particular; a drop or a chat message that just tried hears what its next
// one will do instead of being asked for what it just gave.
TEST(FailureText, SaysWhatHappensNextToTheOneWhoTried) {
    // The asker changes only the closing promise, never the cause. The last row shows the
    // exception: a lack of space makes no promise, even in the chat, and names only the amount
    // needed.
    const struct {
        Language language;
        DownloadError error;
        DownloadAsker asker;
        std::string expected;
    } cases[] = {
        {Language::it, DownloadError::no_connection("x"), DownloadAsker::files,
         "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi ridai dei file: per "
         "ora questi restano dove sono."},
        {Language::it, DownloadError::no_connection("x"), DownloadAsker::chat,
         "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo al tuo prossimo messaggio."},
        {Language::it, DownloadError::network("x"), DownloadAsker::chat,
         "Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo al tuo prossimo messaggio."},
        {Language::it, DownloadError::sha256_mismatch(), DownloadAsker::files,
         "Il cervello scaricato era rovinato: lo riscarico quando mi ridai dei file, e per ora questi restano dove "
         "sono."},
        {Language::en, DownloadError::no_connection("x"), DownloadAsker::nobody,
         "There's no internet connection: I can't download my brain. I'll try again when you give me some files."},
        {Language::en, DownloadError::no_connection("x"), DownloadAsker::files,
         "There's no internet connection: I can't download my brain. I'll try again when you give me files again: for "
         "now these stay where they are."},
        {Language::en, DownloadError::network("x"), DownloadAsker::chat,
         "I can't download my brain: check the connection. I'll try again with your next message."},
        {Language::en, DownloadError::sha256_mismatch(), DownloadAsker::chat,
         "The downloaded brain was damaged: I'll download it again with your next message."},
        {Language::it, DownloadError::no_space(2356738208ULL, 5), DownloadAsker::chat,
         "Non c'è abbastanza spazio per il mio cervello: servono 2,2 GB liberi."},
    };
    for (const auto& c : cases) {
        // Built anew for each row and before the call, because the language is read while the text
        // is being made.
        LanguageOverride language(c.language);
        EXPECT_EQ(download_failure_text(c.error, 0, std::nullopt, c.asker), c.expected) << c.error.message();
    }
}

// No LanguageOverride here: the log wording does not go through the user's sentences. Amounts stay
// in plain bytes, with the needed space first and the free space second.
TEST(DownloadErrorMessage, IsItalianForTheLog) {
    EXPECT_EQ(DownloadError::no_space(10, 5).message(), "spazio su disco insufficiente: servono 10 byte, liberi 5");
    EXPECT_EQ(DownloadError::network("x").message(), "errore di rete: x");
    EXPECT_EQ(DownloadError::no_connection("x").message(), "nessuna connessione: x");
    EXPECT_EQ(DownloadError::bad_response("x").message(), "risposta del server non utilizzabile: x");
    EXPECT_EQ(DownloadError::sha256_mismatch().message(), "SHA-256 non corrispondente");
}

TEST(LowMemoryText, ShowsTheMemoryInGb) {
    LanguageOverride it(Language::it);
    EXPECT_EQ(low_memory_text(4ULL << 30),
              "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. Se "
              "vuoi provare lo stesso: Impostazioni, Modello.");
    LanguageOverride en(Language::en);
    // One byte below 5.5 GiB (5905580032), so rounding still shows 5.5, with a point in English.
    EXPECT_EQ(low_memory_text(5905580031ULL),
              "This computer has 5.5 GB of memory: my brain would slow it down too much, so I'm not tidying up. If "
              "you want to try anyway: Settings, Model.");
}

}  // namespace
}  // namespace norvik

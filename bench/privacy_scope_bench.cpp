// "all" over 500 and 2,000 notes with a picture each: against raw AES-256-GCM over the same bytes, and
// against a floor that seals them with raw AES-256-GCM and rewrites the same rows by prepared statements
// in one savepoint. The action's own password check (a fixed cost) is timed apart.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "bench_account.h"
#include "notes/sealing_privacy_layer.h"
#include "snapshot/privacy_commands.h"

namespace quorvelle::bench {
namespace {

// Times the privacy action over a freshly filled store, then raw sealing in memory, then the floor
// on a second store filled with the same rows. Texts and pictures are made from the note's number
// alone, so the three parts work on equal bytes without passing them along. `measure` does one
// size and returns its times; `main` turns them into ratios and compares the two sizes. Filling
// the stores and building the inputs stay outside the timed stretches.
constexpr std::size_t kImageBytes = 32 * 1024;
constexpr const char* kPassword = "1234";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `mkdtemp` writes the chosen name over the X's in place, so `pattern` must be a writable string
// and holds the real path afterwards. `measure` removes the folder.
std::filesystem::path temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvelle-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        fail("no temporary folder");
    return pattern;
}

// The limit counts UTF-8 bytes, not characters. Note 0 has a heading of 16 bytes and takes ten
// sentences of 60, which makes 616.
std::string note_text(int i) {
    std::string text = fmt::format("第{}条便签：", i);
    while (text.size() < 600)
        text += "今天整理了会议记录，并确认了下周的安排。";
    return text;
}

// Seeding with the note's number gives the same bytes on every call, so both stores and the
// in-memory copies agree.
std::vector<std::uint8_t> image(int i) {
    std::vector<std::uint8_t> bytes(kImageBytes);
    std::mt19937 random(static_cast<unsigned>(i));
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

void fill(store::Store& store, int notes) {
    auto& db = store.connection();
    if (!db.execute("BEGIN"))
        fail("begin");
    auto note = db.prepare(
        "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
        "float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) "
        "VALUES(?1,'便签',0,?2,?3,'c','u',0,300,340,0,0,'[]','[]')");
    // With no column list, the values must follow the table's own column order.
    auto picture = db.prepare("INSERT INTO note_attachments VALUES(?1,?2,'a.png','image/png',?3,10,10,?4,'c')");
    if (!note || !picture)
        fail("prepare");
    // The ids are padded to five digits, as in note-00042; the floor's updates build them the same
    // way and would otherwise match no row. Each note is stored before the picture that refers to
    // it.
    for (int i = 0; i < notes; ++i) {
        const std::string id = fmt::format("note-{:05}", i);
        const auto bytes = image(i);
        note->reset();
        picture->reset();
        if (!note->bind_text(1, id) || !note->bind_int64(2, i) || !note->bind_text(3, note_text(i)) || !note->step() ||
            !picture->bind_text(1, "img-" + id) || !picture->bind_text(2, id) ||
            !picture->bind_int64(3, static_cast<std::int64_t>(bytes.size())) || !picture->bind_blob(4, bytes) ||
            !picture->step())
            fail("insert");
    }
    if (!db.execute("COMMIT"))
        fail("commit");
}

// Returns the nonce (12 bytes), the ciphertext and the tag (16 bytes) in one buffer, 28 bytes
// longer than the input: a picture of 32,768 bytes gives 32,796. `key` must point to 32 bytes.
std::vector<std::uint8_t> gcm(const std::uint8_t* key, std::span<const std::uint8_t> bytes, std::string_view aad) {
    std::vector<std::uint8_t> out(12 + bytes.size() + 16);
    // A fresh nonce for each call, since GCM must not use one twice under the same key.
    RAND_bytes(out.data(), 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, out.data());
    // A null output marks these bytes as associated data: the tag covers them, but they are not
    // part of the result. They must go in before the plaintext.
    EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    EVP_EncryptUpdate(ctx, out.data() + 12, &length, bytes.data(), static_cast<int>(bytes.size()));
    // GCM has no bytes left to write here, but the tag can be read only after this call.
    EVP_EncryptFinal_ex(ctx, out.data() + 12 + length, &length);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + bytes.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// All in seconds. `action` includes a password check of its own, which `main` takes off with
// `password`.
struct Times {
    double action = 0, password = 0, raw = 0, floor = 0;
};

Times measure(int notes) {
    Times times;
    NoJournal journal;
    const auto folder = temp_folder();
    auto codec = std::make_shared<privacy::PrivateCodec>(privacy::file_key_store(folder / "key"));
    notes::SealingPrivacyLayer layer(codec);
    {
        auto store = store::open_storage(folder / "action", journal);
        if (!store)
            fail(store::store_error_text(store.error()));
        fill(*store, notes);
        // Runs before the clock starts, so its cost is in none of the figures.
        if (!snapshot::run_privacy_action(*store, layer, {"setup", "", kPassword, std::nullopt}))
            fail("setup");
        auto start = std::chrono::steady_clock::now();
        // The whole time of this call stands for the password check, so any other work it does
        // counts as part of that.
        if (!snapshot::run_privacy_action(*store, layer, {"selected", "", kPassword, std::nullopt}))
            fail("selected");
        times.password = seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (auto done = snapshot::run_privacy_action(*store, layer, {"all", "", kPassword, std::nullopt}); !done)
            fail(done.error());
        times.action = seconds_since(start);
    }

    // Raw sealing and the floor share this random key; the action seals through `codec` instead.
    std::uint8_t key[32];
    RAND_bytes(key, sizeof key);
    // Built ahead so that making the inputs is not timed. At 2,000 notes the pictures alone take
    // 62.5 MiB of memory.
    std::vector<std::string> texts;
    std::vector<std::vector<std::uint8_t>> images;
    for (int i = 0; i < notes; ++i) {
        texts.push_back(note_text(i));
        images.push_back(image(i));
    }
    auto start = std::chrono::steady_clock::now();
    // Two seals a note with the results dropped: encryption and its buffers only, with no base64
    // and no SQL.
    for (int i = 0; i < notes; ++i) {
        (void)gcm(key, {reinterpret_cast<const std::uint8_t*>(texts[i].data()), texts[i].size()}, "n");
        (void)gcm(key, images[i], "i");
    }
    times.raw = seconds_since(start);

    auto store = store::open_storage(folder / "floor", journal);
    if (!store)
        fail(store::store_error_text(store.error()));
    fill(*store, notes);
    auto& db = store->connection();
    start = std::chrono::steady_clock::now();
    // With no transaction open, the outermost savepoint acts as one, so its release is the commit
    // and belongs inside the timed stretch.
    if (!db.execute("SAVEPOINT floor"))
        fail("savepoint");
    auto note = db.prepare("UPDATE categories SET content=?2 WHERE id=?1");
    auto picture = db.prepare("UPDATE note_attachments SET data=?2 WHERE id=?1");
    for (int i = 0; i < notes; ++i) {
        const std::string id = fmt::format("note-{:05}", i);
        const auto sealed_text = gcm(key, {reinterpret_cast<const std::uint8_t*>(texts[i].data()), texts[i].size()}, id);
        // Twenty zero bytes go ahead of the sealed picture, so each stored blob has 32,816 bytes.
        std::vector<std::uint8_t> sealed_image(20, 0);
        const auto blob = gcm(key, images[i], "img-" + id);
        sealed_image.insert(sealed_image.end(), blob.begin(), blob.end());
        note->reset();
        picture->reset();
        // The sealed text goes into a text column and so needs base64, which counts towards the
        // floor; the picture is bound as raw bytes.
        if (!note->bind_text(1, id) || !note->bind_text(2, privacy::encode_base64(sealed_text)) || !note->step() ||
            !picture->bind_text(1, "img-" + id) || !picture->bind_blob(2, sealed_image) || !picture->step())
            fail("update");
    }
    if (!db.execute("RELEASE floor"))
        fail("release");
    times.floor = seconds_since(start);
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal does not lose the times.
    std::filesystem::remove_all(folder, ignored);
    return times;
}

}  // namespace
}  // namespace quorvelle::bench

int main() {
    using namespace quorvelle::bench;
    double ratio_500 = 0;
    // 500 must come first: its pass sets `ratio_500`, by which the second pass divides.
    for (int notes : {500, 2000}) {
        const Times t = measure(notes);
        const double sealing = t.action;
        const double floor_ratio = sealing / t.floor;
        std::printf("all over %d notes: %.3f s (password check %.3f s); raw AES-GCM %.3f s (%.1fx); "
                    "floor %.3f s (%.2fx; %.2fx without the password check)\n",
                    notes, t.action, t.password, t.raw, sealing / t.raw, t.floor, floor_ratio,
                    (t.action - t.password) / t.floor);
        // Both ratios leave out the fixed password check, which would weigh more on the small
        // size. With 1.50 at 500 and 1.80 at 2,000 the line shows 1.20: the action grew faster
        // than its floor.
        if (notes == 500)
            ratio_500 = (t.action - t.password) / t.floor;
        else
            std::printf("ratio at 2000 against 500 (without the password check): %.2f\n",
                        ((t.action - t.password) / t.floor) / ratio_500);
    }
    return 0;
}

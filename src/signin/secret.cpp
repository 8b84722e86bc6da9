/*
 * Both wipe overloads zero the bytes through wipe_bytes before they call clear(), because clear()
 * alone would leave the old contents in memory.
 */
#include "signin/secret.h"

#include <openssl/crypto.h>

namespace signin {

void wipe_bytes(void* data, std::size_t size)
{
    if (size != 0) {
        OPENSSL_cleanse(data, size);
    }
}

void wipe(std::string& text)
{
    wipe_bytes(text.data(), text.size());
    text.clear();
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        wipe_bytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

} // namespace signin

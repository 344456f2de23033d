#pragma once
// Views of QByteArray storage as the byte pointers Crypto++ takes.
#include <QByteArray>
#include <cryptopp/config.h>

#include <cstddef>

namespace platform::crypto::detail {

inline const CryptoPP::byte* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const CryptoPP::byte*>(data.constData());
}

inline CryptoPP::byte* bytesOf(QByteArray& data)
{
    return reinterpret_cast<CryptoPP::byte*>(data.data());
}

inline std::size_t sizeOf(const QByteArray& data)
{
    return static_cast<std::size_t>(data.size());
}

} // namespace platform::crypto::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The zip format's record signatures, fixed record lengths, methods and
// flags, as the server writes archives and quarnel reads them: one place, so
// that writer and reader cannot drift apart. All values little-endian on the
// wire.

#include <cstdint>

namespace zipformat {

inline constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t DescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t CentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t EndSignature = 0x06054b50;

// Record lengths without their variable parts (names, extra fields, comments).
inline constexpr std::uint64_t LocalHeaderLength = 30;
inline constexpr std::uint64_t CentralHeaderLength = 46;
inline constexpr std::uint64_t EndRecordLength = 22;
inline constexpr std::uint64_t Zip64EndRecordLength = 56;
inline constexpr std::uint64_t Zip64LocatorLength = 20;
// A data descriptor with its signature: 32-bit sizes, or ZIP64's 64-bit ones.
inline constexpr std::uint64_t DescriptorLength = 16;
inline constexpr std::uint64_t Zip64DescriptorLength = 24;

inline constexpr std::uint16_t MethodStored = 0;
inline constexpr std::uint16_t MethodDeflated = 8;

inline constexpr std::uint16_t FlagEncrypted = 1u << 0;
inline constexpr std::uint16_t FlagDescriptor = 1u << 3;
inline constexpr std::uint16_t FlagUtf8Names = 1u << 11;

}  // namespace zipformat

#pragma once
// The protobuf input stream over a storage file, so that a large scene pack
// is parsed from 10 MiB blocks instead of a whole copy in memory.

#include "Engine/Storage.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <vector>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static constexpr int kBufferSize = 10485760;

    // The stream does not close the file.
    explicit StorageFileInputStream(Storage::IStorageFile* file);

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_iHandedOut; }

private:
    Storage::IStorageFile* m_pFile;
    std::vector<uint8_t> m_Storage;  // holds the 32-byte aligned buffer
    uint8_t* m_pBuffer;
    int32_t m_iHandedOut = 0;
    int32_t m_iLeft;
};

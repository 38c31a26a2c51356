/*
 * Hands a storage file to the protobuf parser block by block through one reused buffer, so a block
 * is valid only until the next read. The file position, the bytes handed out and the bytes left
 * must move together.
 */
#include "SceneStorageStream.h"

#include <algorithm>
#include <cstdint>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_Storage(kBufferSize + 32, 0), m_iLeft(file ? std::max(file->GetSize(), 0) : 0)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(m_Storage.data());
    // Rounds up to a multiple of 32: a remainder of 8 skips 24 bytes, which the 32 spare bytes
    // cover.
    m_pBuffer = m_Storage.data() + ((32 - address % 32) % 32);
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_iLeft <= 0 || !m_pFile)
        return false;
    int count = std::min(kBufferSize, m_iLeft);
    // A file that delivers fewer bytes than it claims ends the stream there
    // rather than handing out stale buffer bytes.
    int read = m_pFile->Read(m_pBuffer, count);
    if (read <= 0)
    {
        m_iLeft = 0;
        return false;
    }
    *data = m_pBuffer;
    *size = read;
    m_iHandedOut += read;
    m_iLeft -= read;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    if (count <= 0 || !m_pFile)
        return;
    // Limits the step to what was handed out.
    count = std::min(count, m_iHandedOut);
    m_pFile->Seek(m_pFile->Tell() - count);
    m_iHandedOut -= count;
    m_iLeft += count;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0 || count > m_iLeft || !m_pFile)
        return false;
    m_pFile->Seek(m_pFile->Tell() + count);
    m_iHandedOut += count;
    m_iLeft -= count;
    return true;
}

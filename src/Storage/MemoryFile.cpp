/*
 * Reads files whose bytes already lie in memory. Read and Seek keep the position between 0 and the
 * size, so the bytes left are never negative.
 */
#include "Engine/Log.h"
#include "Engine/Storage.h"

#include <cstring>

namespace Storage
{
int CMemoryFile::Read(void* buffer, int count)
{
    if (!buffer || count <= 0)
        return 0;
    int left = m_iSize - m_iPosition;
    int n = count < left ? count : left;
    if (n > 0)
        memcpy(buffer, m_pBytes + m_iPosition, static_cast<size_t>(n));
    m_iPosition += n;
    return n;
}

void CMemoryFile::Seek(int position)
{
    if (position < 0 || position > m_iSize)
    {
        LogPrintf("Storage: seek to %d outside a file of %d bytes\n", position, m_iSize);
        position = position < 0 ? 0 : m_iSize;
    }
    m_iPosition = position;
}

// Gives a pointer into the file's own bytes: nothing is copied, the position stays, and the
// pointer lasts no longer than those bytes.
const char* CMemoryFile::GetData(int count)
{
    if (count < 0 || count > m_iSize - m_iPosition)
    {
        LogPrintf("Storage: %d bytes asked at %d, but only %d are left in the file\n", count,
                  m_iPosition, m_iSize - m_iPosition);
        return nullptr;
    }
    return m_pBytes ? m_pBytes + m_iPosition : "";
}

CResourceFile::~CResourceFile()
{
    FreeResource(m_hResource);
}

// m_Data is filled after the base class, so the base starts with null and gets the real pointer
// and size here.
CSSSFile::CSSSFile(std::vector<char> data) : CMemoryFile(nullptr, 0), m_Data(std::move(data))
{
    m_pBytes = m_Data.data();
    m_iSize = static_cast<int>(m_Data.size());
}
}

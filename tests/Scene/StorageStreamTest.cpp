// The protobuf stream over a storage file: blocks handed out, backing up and
// skipping keep the file position and the counts in step.

#include "SceneStorageStream.h"

#include "Scene.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>

#include <string>

namespace
{
// A memory file over the caller's bytes, which outlive it.
class BytesFile : public Storage::CMemoryFile
{
public:
    explicit BytesFile(const std::string& bytes) : CMemoryFile(bytes.data(), static_cast<int>(bytes.size())) {}
};
}  // namespace

TEST(StorageStream, HandsOutBlocksAndBacksUp)
{
    const std::string bytes = "0123456789";
    BytesFile file(bytes);
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(10, size);
    EXPECT_EQ(0, reinterpret_cast<uintptr_t>(data) % 32);
    EXPECT_EQ(bytes, std::string(static_cast<const char*>(data), size));
    EXPECT_FALSE(stream.Next(&data, &size));
    stream.BackUp(4);
    EXPECT_EQ(6, stream.ByteCount());
    EXPECT_EQ(6, file.Tell());
    EXPECT_TRUE(stream.Skip(2));
    EXPECT_EQ(8, stream.ByteCount());
    EXPECT_FALSE(stream.Skip(3));
    EXPECT_TRUE(stream.Skip(2));
    EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(StorageStream, ParsesAMessageThroughACodedStream)
{
    ScenePack::Scene pack;
    pack.add_textureimage()->set_name("a.dds");
    pack.mutable_textureimage(0)->set_data(std::string(100000, 'x'));
    pack.set_metadata("{}");
    std::string bytes;
    ASSERT_TRUE(pack.SerializeToString(&bytes));
    BytesFile file(bytes);
    StorageFileInputStream stream(&file);
    google::protobuf::io::CodedInputStream coded(&stream);
    ScenePack::Scene read;
    ASSERT_TRUE(read.ParseFromCodedStream(&coded));
    EXPECT_EQ(100000u, read.textureimage(0).data().size());
    EXPECT_EQ("{}", read.metadata());
}

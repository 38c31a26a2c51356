// The protobuf runtime serialises and parses a proto2 message compiled by
// the build's protoc.

#include "TestMessage.pb.h"

#include <gtest/gtest.h>

#include <string>

// Fills a message, turns it into bytes and reads these into a second one, which must agree in its
// fields and give the same bytes again.
TEST(Protobuf, MessageRoundTrips)
{
    twtest::Shape shape;
    shape.set_name("gear");
    shape.set_kind(twtest::Shape::POLYGON);
    // The explicit length keeps the zero byte; a plain literal would end after "a".
    shape.set_payload(std::string("a\0b", 3));
    for (int i = 0; i < 3; ++i)
    {
        twtest::Point* p = shape.add_points();
        p->set_x(i * 1.5f);
        p->set_y(-i * 0.25f);
    }
    std::string bytes;
    ASSERT_TRUE(shape.SerializeToString(&bytes));

    twtest::Shape copy;
    ASSERT_TRUE(copy.ParseFromString(bytes));
    EXPECT_EQ("gear", copy.name());
    EXPECT_EQ(twtest::Shape::POLYGON, copy.kind());
    // layer was never set, so it reads as absent while its getter gives the default, 3.
    EXPECT_FALSE(copy.has_layer());
    EXPECT_EQ(3, copy.layer());
    EXPECT_EQ(std::string("a\0b", 3), copy.payload());
    ASSERT_EQ(3, copy.points_size());
    EXPECT_FLOAT_EQ(3.0f, copy.points(2).x());
    EXPECT_FLOAT_EQ(-0.5f, copy.points(2).y());
    EXPECT_EQ(bytes, copy.SerializeAsString());
}

TEST(Protobuf, BadInputIsRejected)
{
    twtest::Shape shape;
    // A point without its required y.
    twtest::Point partial;
    partial.set_x(1.0f);
    EXPECT_FALSE(partial.IsInitialized());
    // The partial form leaves out the check for required fields, which the parse then makes.
    std::string bytes = partial.SerializePartialAsString();
    twtest::Point parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes));

    // Cut-off data.
    shape.set_name("truncated message");
    std::string full = shape.SerializeAsString();
    // Only name is set, so the cut falls within its 17 characters and its length prefix asks for
    // more bytes than remain.
    EXPECT_FALSE(shape.ParseFromString(full.substr(0, full.size() - 4)));
}

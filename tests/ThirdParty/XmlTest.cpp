// TinyXML (with STL strings) and pugixml read the same text from memory.

#include <pugixml.hpp>
#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// The declaration and the comment make both parsers step over nodes that are not elements.
const char kText[] = R"(<?xml version="1.0" encoding="utf-8"?>
<effect name="Bloom" passes="2">
  <!-- a comment -->
  <technique name="Main">
    <shader>ps_2_0</shader>
  </technique>
</effect>
)";
const char kBroken[] = "<effect name=\"Bloom\"><technique></effect>";
}

TEST(TinyXml, ReadsAttributeAndText)
{
    TiXmlDocument doc;
    doc.Parse(kText, nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
    const TiXmlElement* pRoot = doc.RootElement();
    ASSERT_NE(nullptr, pRoot);
    EXPECT_EQ("effect", pRoot->ValueStr());
    // The std::string overload returns a pointer to the attribute's string, null if there is none,
    // hence the check before it is read.
    const std::string* pName = pRoot->Attribute(std::string("name"));
    ASSERT_NE(nullptr, pName);
    EXPECT_EQ("Bloom", *pName);
    int iPasses = 0;
    EXPECT_EQ(TIXML_SUCCESS, pRoot->QueryIntAttribute("passes", &iPasses));
    EXPECT_EQ(2, iPasses);
    // The handle takes a non-const pointer, though nothing is changed through it. Each step passes
    // a missing element on as null, so one check at the end covers technique and shader.
    const TiXmlElement* pShader = TiXmlHandle(const_cast<TiXmlElement*>(pRoot))
                                      .FirstChildElement("technique")
                                      .FirstChildElement("shader")
                                      .ToElement();
    ASSERT_NE(nullptr, pShader);
    EXPECT_STREQ("ps_2_0", pShader->GetText());
}

TEST(TinyXml, ReportsBrokenText)
{
    TiXmlDocument doc;
    doc.Parse(kBroken);
    EXPECT_TRUE(doc.Error());
}

TEST(PugiXml, ReadsAttributeAndText)
{
    pugi::xml_document doc;
    // sizeof counts the literal's terminating zero, which is not part of the text.
    const pugi::xml_parse_result result = doc.load_buffer(kText, sizeof(kText) - 1);
    ASSERT_TRUE(result) << result.description();
    const pugi::xml_node root = doc.child("effect");
    ASSERT_TRUE(root);
    EXPECT_STREQ("Bloom", root.attribute("name").value());
    EXPECT_EQ(2, root.attribute("passes").as_int());
    // A missing node gives an empty object, not a null pointer, so the chain needs no checks on
    // the way.
    EXPECT_STREQ("ps_2_0", root.child("technique").child("shader").text().get());
    EXPECT_STREQ("Main", root.child("technique").attribute("name").value());
}

TEST(PugiXml, ReportsBrokenText)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(kBroken, sizeof(kBroken) - 1);
    EXPECT_FALSE(result);
    // The closing effect tag arrives while technique is still open.
    EXPECT_EQ(pugi::status_end_element_mismatch, result.status);
}

#include "net/NetPayloads.h"
#include "net/BrokerAddress.h"
#include "net/NetTopics.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <fstream>

#include <sys/stat.h>

TEST(NetPayloads, DecimalsAreTwoPlacesNullForNothingAndDeafToTheLocale) {
    EXPECT_EQ(JsonDecimal(-20.004), "-20.00");
    EXPECT_EQ(JsonDecimal(-0.004), "0.00"); // no "-0.00"
    EXPECT_EQ(JsonDecimal(0.125), "0.12");  // binary 0.125 rounds to even
    EXPECT_EQ(JsonDecimal(-INFINITY), "null");
    EXPECT_EQ(JsonDecimal(INFINITY), "null");
    EXPECT_EQ(JsonDecimal(NAN), "null");
    // The toolkit takes LC_NUMERIC from the environment; a decimal comma must not reach JSON.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(JsonDecimal(-3.5), "-3.50");
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(NetPayloads, StringsAreEscapedAndValidUtf8WhateverCameIn) {
    EXPECT_EQ(JsonString("a\"b\\c\n\t\x01\x7f"), R"("a\"b\\c\n\t\u0001\u007f")");
    // Well-formed multi-byte characters pass as they are.
    EXPECT_EQ(JsonString("Studio \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x99"),
              "\"Studio \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x99\"");
    // A stray continuation byte, a truncated sequence, an overlong form and a surrogate each
    // become one U+FFFD, and the bytes after them survive.
    EXPECT_EQ(JsonString("a\x80z"), "\"a\xEF\xBF\xBDz\"");
    EXPECT_EQ(JsonString("a\xE2\x82"), "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xED\xA0\x80!"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!\"");
}

TEST(NetPayloads, EachMessageAsText) {
    TLevelsSnapshot levels;
    levels.TimeMs = 1765000000123;
    levels.Peak = {-20.0, -INFINITY};
    levels.VU = {-3.456, -20};
    levels.Correlation = 0.987;
    levels.Momentary = -23.04;
    levels.Clip = {true, false};
    EXPECT_EQ(LevelsPayload(levels),
              R"({"t":1765000000123,"peak":[-20.00,null],"vu":[-3.46,-20.00],)"
              R"("corr":0.99,"momentary":-23.04,"short_term":null,"clip":[true,false]})");

    TLoudnessSnapshot loudness;
    loudness.TimeMs = 5;
    loudness.Integrated = -22.96;
    loudness.Range = 4.2;
    loudness.TruePeak = {-1.5, -2.25};
    loudness.MaxMomentary = -18;
    loudness.MaxShortTerm = -19.5;
    loudness.Seconds = 61.25;
    loudness.Paused = true;
    EXPECT_EQ(LoudnessPayload(loudness),
              R"({"t":5,"integrated":-22.96,"range":4.20,"true_peak":[-1.50,-2.25],"max_momentary":-18.00,)"
              R"("max_short_term":-19.50,"seconds":61.25,"paused":true,"target":-23,"ceiling":-1})");

    EXPECT_EQ(StatusPayload({false, "1.0", "Studio \"7\"", 42, 3}),
              R"({"state":"offline","version":"1.0","device":"Studio \"7\"","since":42,"dropped":3})");
    EXPECT_EQ(AlarmPayload({true, 99}), R"({"active":true,"since":99})");
    EXPECT_EQ(
        EventPayload({"2026-12-08 14:03:12.250", "OVER", "R", 5, 0.0}),
        R"({"time":"2026-12-08 14:03:12.250","event":"OVER","channel":"R","samples":5,"peak_dbfs":0.00})");
    EXPECT_EQ(EventPayload({"2026-12-08 14:05:40.100", "DEAD AIR", "LR", 480000, -INFINITY}),
              R"({"time":"2026-12-08 14:05:40.100","event":"DEAD AIR","channel":"LR","samples":480000,)"
              R"("peak_dbfs":null})");
}

TEST(NetTopics, SeparatorsAndWildcardsNeverEnterAStationOrPrefixLevel) {
    EXPECT_EQ(Topic(TopicRoot("velmora", "studio-7"), kDeadAirAlarmLeaf), "velmora/studio-7/alarm/dead-air");
    EXPECT_EQ(TopicRoot("site/velmora", "a/b+c#"), "site/velmora/a_b_c_");
    EXPECT_EQ(TopicRoot("x//", ""), "x/_/_/_");
}

TEST(BrokerAddress, UrlsAndTheirRefusals) {
    EXPECT_EQ(ParseBrokerUrl("mqtt://broker"), (TBrokerUrl{false, "broker", 1883}));
    EXPECT_EQ(ParseBrokerUrl("mqtts://broker.lan:9999/"), (TBrokerUrl{true, "broker.lan", 9999}));
    EXPECT_EQ(ParseBrokerUrl("mqtts://[::1]"), (TBrokerUrl{true, "::1", 8883}));
    EXPECT_EQ(ParseBrokerUrl("mqtt://[fe80::1]:1884").Text(), "mqtt://[fe80::1]:1884");
    for (const char *bad : {"http://broker", "mqtt://", "mqtt://:1883", "mqtt://host:", "mqtt://host:0",
                            "mqtt://host:65536", "mqtt://host:12x", "mqtt://fe80::1", "mqtt://[::1",
                            "mqtt://[::1]x", "mqtt://host/topic", "broker:1883"})
        EXPECT_THROW(ParseBrokerUrl(bad), EMMNetError) << bad;
    try {
        ParseBrokerUrl("mqtt://user:secret@broker");
        FAIL();
    } catch (const EMMNetError &e) {
        EXPECT_NE(std::string(e.what()).find("credentials file"), std::string::npos);
    }
}

TEST(BrokerAddress, CredentialsOnlyFromAFileItsOwnerAloneMayRead) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("mqtt.cred").toStdString();
    std::ofstream(path) << "meter:pa:ss\r\nignored\n";
    ::chmod(path.c_str(), 0644);
    try {
        ReadCredentialsFile(path);
        FAIL();
    } catch (const EMMNetError &e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    ::chmod(path.c_str(), 0600);
    const TCredentials c = ReadCredentialsFile(path);
    EXPECT_EQ(c.User, "meter");
    EXPECT_EQ(c.Password, "pa:ss");
    std::ofstream(path) << "no colon\n";
    EXPECT_THROW(ReadCredentialsFile(path), EMMNetError);
    EXPECT_THROW(ReadCredentialsFile(dir.path().toStdString()), EMMNetError);
    EXPECT_THROW(ReadCredentialsFile(path + ".missing"), EMMNetError);
}

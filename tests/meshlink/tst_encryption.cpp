#include "meshlink/encryption.h"
#include "meshlink/stacktimings.h"

#include <QtTest>

using Meshlink::Encryption;
using Meshlink::SecurityNonce;
typedef QSharedPointer<SecurityNonce> NoncePtr;

class TstEncryption : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { Meshlink::StackTimings::current() = Meshlink::StackTimings(); }
    void aesKnownAnswers_data();
    void aesKnownAnswers();
    void ofbKnownAnswer();
    void keyDerivation();
    void wrongKeyLengthRefused_data();
    void wrongKeyLengthRefused();
    void macIsCbcWithTheIvAsFirstBlock();
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void minimalFrame();
    void newAndResetEncodeAlike();

private:
    QByteArray m_key = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
};

void TstEncryption::aesKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // FIPS-197, appendix B and appendix C.1.
    QTest::newRow("appendix B") << QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c")
                                << QByteArray::fromHex("3243f6a8885a308d313198a2e0370734")
                                << QByteArray::fromHex("3925841d02dc09fbdc118597196a0b32");
    QTest::newRow("appendix C.1") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                                  << QByteArray::fromHex("00112233445566778899aabbccddeeff")
                                  << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
}

void TstEncryption::aesKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    QCOMPARE(Encryption::encryptBlock(key, plain), cipher);
}

void TstEncryption::ofbKnownAnswer()
{
    // SP 800-38A, F.4.1 OFB-AES128.Encrypt; OFB decrypts with the same operation.
    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                                 "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = QByteArray::fromHex("3b3fd92eb72dad20333449f8e83cfb4a"
                                                  "7789508d16918f03f53c52dac54ed825"
                                                  "9740051e9c5fecf64344f7a82260edcc"
                                                  "304c6528f659c77866a510d9c1d6ae5e");
    QCOMPARE(Encryption::cryptOfb(key, iv, plain), cipher);
    QCOMPARE(Encryption::cryptOfb(key, iv, cipher), plain);
    // A partial block is the prefix of the full stream.
    QCOMPARE(Encryption::cryptOfb(key, iv, plain.left(21)), cipher.left(21));
}

void TstEncryption::keyDerivation()
{
    Encryption e;
    QVERIFY(e.setNetworkKey(m_key));
    QCOMPARE(e.networkKey(), m_key);
    QCOMPARE(e.authKey(), Encryption::encryptBlock(m_key, QByteArray(16, char(0x55))));
    QCOMPARE(e.encryptionKey(), Encryption::encryptBlock(m_key, QByteArray(16, char(0xAA))));
    Encryption fresh;
    QCOMPARE(fresh.networkKey(), QByteArray(16, '\0'));
    QCOMPARE(fresh.authKey(), Encryption::encryptBlock(QByteArray(16, '\0'), QByteArray(16, char(0x55))));
    QVERIFY(e.generateNetworkKey());
    QCOMPARE(e.networkKey().size(), 16);
    QVERIFY(e.networkKey() != m_key);
}

void TstEncryption::wrongKeyLengthRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("15 bytes") << QByteArray(15, char(1));
    QTest::newRow("17 bytes") << QByteArray(17, char(1));
    QTest::newRow("32 bytes") << QByteArray(32, char(1));
}

void TstEncryption::wrongKeyLengthRefused()
{
    QFETCH(QByteArray, key);
    Encryption e;
    QVERIFY(e.setNetworkKey(m_key));
    const QByteArray auth = e.authKey();
    QVERIFY(!e.setNetworkKey(key));
    QCOMPARE(e.networkKey(), m_key);
    QCOMPARE(e.authKey(), auth);
    QVERIFY(Encryption::encryptBlock(key, QByteArray(16, '\0')).isEmpty());
}

void TstEncryption::macIsCbcWithTheIvAsFirstBlock()
{
    const QByteArray auth = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray iv = QByteArray::fromHex("0102030405060708a1a2a3a4a5a6a7a8");
    // 16 + 4 + 12 = 32 bytes: no padding block.
    const QByteArray cipher = QByteArray::fromHex("b1b2b3b4b5b6b7b8b9babbbc");
    QByteArray input = iv + QByteArray::fromHex("810105") + QByteArray(1, char(cipher.size())) + cipher;
    QCOMPARE(input.size(), 32);
    QByteArray state = Encryption::encryptBlock(auth, input.left(16));
    QByteArray second = input.mid(16, 16);
    for (int i = 0; i < 16; ++i)
        second[i] = char(second.at(i) ^ state.at(i));
    state = Encryption::encryptBlock(auth, second);
    QCOMPARE(Encryption::computeMac(auth, iv, 0x81, 0x01, 0x05, cipher), state.left(8));
    // One byte more needs a zero-padded third block.
    const QByteArray longer = cipher + QByteArray(1, char(0xbd));
    QByteArray padded = iv + QByteArray::fromHex("810105") + QByteArray(1, char(longer.size())) + longer;
    padded.append(QByteArray(48 - padded.size(), '\0'));
    QByteArray s(16, '\0');
    for (int off = 0; off < 48; off += 16) {
        QByteArray b = padded.mid(off, 16);
        for (int i = 0; i < 16; ++i)
            b[i] = char(b.at(i) ^ s.at(i));
        s = Encryption::encryptBlock(auth, b);
    }
    QCOMPARE(Encryption::computeMac(auth, iv, 0x81, 0x01, 0x05, longer), s.left(8));
}

void TstEncryption::roundTrip_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("nonceGet");
    QTest::addColumn<int>("sequence");
    QTest::newRow("basic set") << QByteArray::fromHex("2001ff") << false << 1;
    QTest::newRow("nonce get flag") << QByteArray::fromHex("2502") << true << 1;
    QTest::newRow("long payload") << QByteArray(40, char(0x42)) << false << 0x15;
}

void TstEncryption::roundTrip()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, nonceGet);
    QFETCH(int, sequence);
    Encryption sender;
    Encryption receiver;
    sender.setNetworkKey(m_key);
    receiver.setNetworkKey(m_key);
    NoncePtr receiverNonce(new SecurityNonce);
    NoncePtr senderNonce(new SecurityNonce);
    const QByteArray frame
        = sender.encode(payload, 2, 1, quint8(sequence), nonceGet, receiverNonce->value(), senderNonce);
    QCOMPARE(frame.size(), payload.size() + 1 + 19);
    QCOMPARE(quint8(frame.at(1)), quint8(nonceGet ? 0xC1 : 0x81));
    QCOMPARE(frame.mid(2, 8), senderNonce->value());
    QCOMPARE(quint8(frame.at(frame.size() - 9)), receiverNonce->id());
    // The plaintext starts with the sequence byte, under OFB with IV = sender nonce, receiver nonce.
    const QByteArray plain = Encryption::cryptOfb(sender.encryptionKey(),
        senderNonce->value() + receiverNonce->value(), frame.mid(10, payload.size() + 1));
    QCOMPARE(plain, QByteArray(1, char(sequence)) + payload);

    quint8 gotSequence = 0;
    bool gotNonceGet = !nonceGet;
    QByteArray gotPayload;
    QVERIFY(receiver.decode(frame, 2, 1, gotSequence, gotNonceGet, gotPayload,
        [&](quint8 id) { return id == receiverNonce->id() ? receiverNonce : NoncePtr(); }));
    QCOMPARE(int(gotSequence), sequence);
    QCOMPARE(gotNonceGet, nonceGet);
    QCOMPARE(gotPayload, payload);
    QVERIFY(!receiverNonce->isValid());
}

void TstEncryption::refused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("spent");
    QTest::newRow("tampered MAC") << "mac" << true;
    QTest::newRow("tampered ciphertext") << "cipher" << true;
    QTest::newRow("other sender id") << "sender" << true;
    QTest::newRow("other key") << "key" << true;
    QTest::newRow("unknown nonce") << "unknown" << false;
    QTest::newRow("used nonce") << "used" << true;
    QTest::newRow("expired nonce") << "expired" << false;
    QTest::newRow("short frame") << "short" << false;
    QTest::newRow("not security") << "class" << false;
    QTest::newRow("not encapsulation") << "command" << false;
}

void TstEncryption::refused()
{
    QFETCH(QString, change);
    QFETCH(bool, spent);
    Encryption sender;
    Encryption receiver;
    sender.setNetworkKey(m_key);
    receiver.setNetworkKey(change == QLatin1String("key") ? QByteArray(16, char(7)) : m_key);
    NoncePtr nonce(new SecurityNonce);
    QByteArray frame
        = sender.encode(QByteArray::fromHex("2001ff"), 2, 1, 1, false, nonce->value(), NoncePtr::create());
    quint8 sender_ = 2;
    if (change == QLatin1String("mac"))
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 1);
    else if (change == QLatin1String("cipher"))
        frame[10] = char(frame.at(10) ^ 1);
    else if (change == QLatin1String("sender"))
        sender_ = 3;
    else if (change == QLatin1String("unknown"))
        frame[frame.size() - 9] = char(nonce->id() ^ 0xFF);
    else if (change == QLatin1String("used"))
        nonce->markUsed();
    else if (change == QLatin1String("expired"))
        Meshlink::StackTimings::current().nonceLifetime = -1;
    else if (change == QLatin1String("short"))
        frame = frame.left(19);
    else if (change == QLatin1String("class"))
        frame[0] = char(0x99);
    else if (change == QLatin1String("command"))
        frame[1] = char(0x80);
    quint8 sequence = 0;
    bool nonceGet = false;
    QByteArray payload;
    const bool before = nonce->isUsed();
    QVERIFY(!receiver.decode(frame, sender_, 1, sequence, nonceGet, payload,
        [&](quint8 id) { return id == nonce->id() ? nonce : NoncePtr(); }));
    if (change != QLatin1String("used"))
        QCOMPARE(nonce->isUsed(), spent && !before);
}

void TstEncryption::minimalFrame()
{
    Encryption e;
    NoncePtr nonce(new SecurityNonce);
    const QByteArray frame = e.encode(QByteArray(), 2, 1, 0x33, false, nonce->value(), NoncePtr::create());
    QCOMPARE(frame.size(), 20);
    quint8 sequence = 0;
    bool nonceGet = true;
    QByteArray payload("x");
    QVERIFY(e.decode(frame, 2, 1, sequence, nonceGet, payload, [&](quint8) { return nonce; }));
    QCOMPARE(sequence, quint8(0x33));
    QVERIFY(payload.isEmpty());
    QVERIFY(!nonceGet);
}

void TstEncryption::newAndResetEncodeAlike()
{
    Encryption fresh;
    Encryption reset;
    reset.setNetworkKey(m_key);
    reset.resetNetworkKey();
    NoncePtr senderNonce(new SecurityNonce);
    const QByteArray receiverNonce = QByteArray::fromHex("0102030405060708");
    QCOMPARE(fresh.encode(QByteArray::fromHex("9806") + m_key, 1, 5, 1, false, receiverNonce, senderNonce),
        reset.encode(QByteArray::fromHex("9806") + m_key, 1, 5, 1, false, receiverNonce, senderNonce));
}

QTEST_GUILESS_MAIN(TstEncryption)
#include "tst_encryption.moc"

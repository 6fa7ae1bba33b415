// The engines' error texts, the Whisper model ids and the engine types' analytics values.
#include "dictation/engines/dictationenginetype.h"
#include "dictation/engines/dictationerror.h"
#include "dictation/modeldownloadmanager.h"

#include <QTest>

using Code = DictationError::Code;
using ModelDownloadManager::WhisperModel;

// Table-driven checks of pure value types; no engine or manager is built.
class TestDictationTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs an error with its exact user text. Factory errors put a fixed label, then ":
    // ", then the payload.
    void errorDescriptions_data()
    {
        // Using DictationError as a column type requires it to be a registered metatype.
        QTest::addColumn<DictationError>("error");
        QTest::addColumn<QString>("description");
        QTest::newRow("model load failed keeps payload after blank")
            << DictationError::modelLoadFailed(u"disk full"_qs) << u"Failed to load speech model: disk full"_qs;
        QTest::newRow("model download failed")
            << DictationError::modelDownloadFailed(u"offline"_qs) << u"Failed to download speech model: offline"_qs;
        QTest::newRow("recording failed") << DictationError::recordingFailed(u"Unable to create recognition request"_qs)
                                          << u"Recording failed: Unable to create recognition request"_qs;
        QTest::newRow("transcription failed")
            << DictationError::transcriptionFailed(u"No speech"_qs) << u"Transcription failed: No speech"_qs;
        // The payload is not inspected, so a payload that has its own prefix ends up with two
        // labels.
        QTest::newRow("audio engine nests start message") << DictationError::audioEngineError(
            u"Failed to start audio engine: busy"_qs) << u"Audio engine error: Failed to start audio engine: busy"_qs;
        // An empty payload still keeps the label and the ": " separator, giving "Transcription
        // failed: ".
        QTest::newRow("empty payload keeps the prefix")
            << DictationError::transcriptionFailed(QString()) << u"Transcription failed: "_qs;
        // Codes without a payload map to fixed sentences. This test pins those sentences exactly,
        // so changing a text means changing this row.
        QTest::newRow("microphone denied")
            << DictationError(Code::microphonePermissionDenied)
            << u"No microphone found. Connect or switch on a microphone and try again."_qs;
        QTest::newRow("speech denied")
            << DictationError(Code::speechRecognitionPermissionDenied)
            << u"The speech model could not be loaded. Install the pocketsphinx-en-us package and try again."_qs;
        QTest::newRow("model not available") << DictationError(Code::modelNotAvailable)
                                             << u"Speech model not available. Please download required model."_qs;
        QTest::newRow("engine not ready")
            << DictationError(Code::engineNotReady) << u"Dictation engine not ready. Please try again."_qs;
        QTest::newRow("memory pressure") << DictationError(Code::memoryPressure)
                                         << u"Low memory. Please close other apps and try again."_qs;
        QTest::newRow("unsupported platform")
            << DictationError(Code::unsupportedPlatform) << u"Whisper dictation is not available on this processor."_qs;
        QTest::newRow("microphone not answering") << DictationError(Code::microphoneNotAnswering)
                                                  << u"The microphone is not answering. Try again in a moment."_qs;
    }
    void errorDescriptions()
    {
        QFETCH(DictationError, error);
        QFETCH(QString, description);
        QCOMPARE(error.errorDescription(), description);
    }

    // Each row holds a raw id, whether it is recognised, and the expected model.
    void whisperModels_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        // The model is stored as an int because enum columns would need their own metatype.
        // Unknown rows put 0 there, and it is never read.
        QTest::addColumn<int>("model");
        QTest::newRow("small is lightweight") << u"openai_whisper-small"_qs << true << int(WhisperModel::lightweight);
        QTest::newRow("turbo is high accuracy")
            << u"openai_whisper-large-v3-turbo"_qs << true << int(WhisperModel::highAccuracy);
        // Lookup is an exact match, so a prefix of the turbo id is not recognised.
        QTest::newRow("large v3 without turbo is none") << u"openai_whisper-large-v3"_qs << false << 0;
        // Case-sensitive: the lowercase id is known, but this spelling is not.
        QTest::newRow("case matters") << u"OpenAI_Whisper-Small"_qs << false << 0;
    }
    void whisperModels()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        QFETCH(int, model);
        const auto made = ModelDownloadManager::whisperModel(raw);
        QCOMPARE(made.has_value(), known);
        if (known) {
            QCOMPARE(int(*made), model);
            // For recognised ids, rawValue turns the model back into the same string.
            QCOMPARE(ModelDownloadManager::rawValue(*made), raw);
        }
        // The full model list and its order are checked in every row.
        QCOMPARE(ModelDownloadManager::allWhisperModels(),
            (QList<WhisperModel> { WhisperModel::lightweight, WhisperModel::highAccuracy }));
    }

    // Equality takes both the engine kind and the Whisper model into account: two Whisper types
    // with different models differ.
    void engineTypes()
    {
        const auto light = DictationEngineType::whisper(WhisperModel::lightweight);
        const auto accurate = DictationEngineType::whisper(WhisperModel::highAccuracy);
        const auto apple = DictationEngineType::appleDictation();
        QCOMPARE(light.analyticsValue(), u"whisper_lightweight"_qs);
        QCOMPARE(accurate.analyticsValue(), u"whisper_high_accuracy"_qs);
        QCOMPARE(apple.analyticsValue(), u"apple_dictation"_qs);
        // Only operator== is exercised, so the negative cases are written as !(a == b).
        QVERIFY(light == DictationEngineType::whisper(WhisperModel::lightweight));
        QVERIFY(!(light == accurate));
        QVERIFY(!(light == apple));
        QVERIFY(apple == DictationEngineType::appleDictation());
    }
};

// No GUI objects are needed, so the test runs under a plain core application.
QTEST_GUILESS_MAIN(TestDictationTypes)
#include "tst_dictationtypes.moc"

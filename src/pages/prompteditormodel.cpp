/*
 * Runs one test of a prompt on sample text and holds its outcome for the editor. runTest clears
 * the previous outcome, marks the run loading and starts runDetached, which awaits the processor's
 * enhanceWithPrompt and passes a result to applyTestResult or an error text to applyTestError. The
 * loading flag keeps a second run from starting until one of those two clears it.
 */
#include "prompteditormodel.h"

#include "text/textprocessor.h"

PromptEditorModel::PromptEditorModel(QObject *parent) : PromptEditorModel(nullptr, parent)
{ }

PromptEditorModel::PromptEditorModel(TextProcessor *processor, QObject *parent)
    : QObject(parent), m_processor(processor)
{ }

TextProcessor *PromptEditorModel::processor() const
{
    return m_processor;
}

void PromptEditorModel::setProcessor(TextProcessor *processor)
{
    if (processor == m_processor) {
        return;
    }
    m_processor = processor;
    Q_EMIT processorChanged();
}

QString PromptEditorModel::previewResult() const
{
    return m_previewResult;
}

QString PromptEditorModel::previewError() const
{
    // No error reads as empty text; hasPreviewError tells that apart from an error whose message
    // is empty.
    return m_previewError.value_or(QString());
}

bool PromptEditorModel::hasPreviewError() const
{
    return m_previewError.has_value();
}

bool PromptEditorModel::isLoadingPreview() const
{
    return m_isLoadingPreview;
}

bool PromptEditorModel::showPreview() const
{
    return m_showPreview;
}

bool PromptEditorModel::isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool PromptEditorModel::canRun(const QString &sampleText, const QString &prompt) const
{
    return !isBlank(sampleText) && !isBlank(prompt) && !m_isLoadingPreview;
}

void PromptEditorModel::runTest(const QString &sampleText, const QString &contextId, const QString &prompt)
{
    // A press during a run is dropped; canRun reports false for the same reason.
    if (m_isLoadingPreview) {
        return;
    }
    m_previewError.reset();
    m_previewResult.clear();
    m_isLoadingPreview = true;
    m_showPreview = false;
    Q_EMIT previewChanged();

    // The raw pointers become QPointers here, so after its await the coroutine can tell whether
    // the editor or the processor was destroyed.
    runDetached(this, m_processor, sampleText, contextId, prompt);
}

QCoro::Task<> PromptEditorModel::runDetached(QPointer<PromptEditorModel> editor, QPointer<TextProcessor> processor,
    QString sample, QString appType, QString prompt)
{
    // Arguments are held by value because the coroutine outlives runTest's caller; a null
    // processor skips the request and ends in applyTestError with genericError.
    std::optional<QString> result;
    QString error = genericError;
    if (processor) {
        try {
            result = co_await processor->enhanceWithPrompt(std::move(sample), std::move(appType), std::move(prompt));
        } catch (const AIProcessingError &failure) {
            error = testErrorMessage(failure.code(), failure.message());
        } catch (...) {
            error = genericError;
        }
    }
    // The editor may have closed while the request was in flight.
    if (!editor) {
        co_return;
    }
    if (result) {
        editor->applyTestResult(*result);
    } else {
        editor->applyTestError(error);
    }
}

QString PromptEditorModel::testErrorMessage(AIProcessingError::Code code, const QString &message)
{
    switch (code) {
    case AIProcessingError::Code::networkTimeout:
        return u"Network timeout. Check your connection."_qs;
    case AIProcessingError::Code::rateLimited:
        return u"Too many requests. Please wait a moment and try again."_qs;
    case AIProcessingError::Code::serverError:
        // A server error shows the server's own text, falling back to genericError when that text
        // is empty.
        return message.isEmpty() ? genericError : message;
    case AIProcessingError::Code::invalidResponse:
    case AIProcessingError::Code::noAPIKey:
    case AIProcessingError::Code::noValidTarget:
    case AIProcessingError::Code::forceUpdateRequired:
        break;
    }
    // Every other code shows genericError.
    return genericError;
}

void PromptEditorModel::applyTestResult(const QString &text)
{
    m_previewResult = text;
    m_showPreview = true;
    m_isLoadingPreview = false;
    Q_EMIT previewChanged();
}

void PromptEditorModel::applyTestError(const QString &message)
{
    m_isLoadingPreview = false;
    // showPreview stays false from runTest, so an error is shown without an empty preview beside
    // it.
    m_previewError = message;
    Q_EMIT previewChanged();
}

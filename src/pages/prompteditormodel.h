#pragma once

#include "text/aiprocessingerror.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class TextProcessor;
Q_MOC_INCLUDE("text/textprocessor.h")

// The custom prompt editor's test run: sends the sample with the prompt being edited to the
// enhancement client and holds the rewritten sample or the error text. One per open editor, on
// the GUI thread; a run still in flight when the editor goes delivers to nothing.
class PromptEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString previewResult READ previewResult NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString previewError READ previewError NOTIFY previewChanged FINAL)
    Q_PROPERTY(bool hasPreviewError READ hasPreviewError NOTIFY previewChanged FINAL)
    Q_PROPERTY(bool isLoadingPreview READ isLoadingPreview NOTIFY previewChanged FINAL)
    Q_PROPERTY(bool showPreview READ showPreview NOTIFY previewChanged FINAL)
    // The enhancement client the test runs go to; none runs while it is null.
    Q_PROPERTY(TextProcessor *processor READ processor WRITE setProcessor NOTIFY processorChanged FINAL)

public:
    static inline const QString genericError = u"Something went wrong. Please try again."_qs;

    // The view sets the processor.
    explicit PromptEditorModel(QObject *parent = nullptr);
    explicit PromptEditorModel(TextProcessor *processor, QObject *parent = nullptr);

    TextProcessor *processor() const;
    // A run already under way finishes with the processor it started on.
    void setProcessor(TextProcessor *processor);

    QString previewResult() const;
    QString previewError() const;
    bool hasPreviewError() const;
    bool isLoadingPreview() const;
    bool showPreview() const;

    // Blank after trimming spaces and line breaks: such a prompt or sample cannot be saved or run.
    Q_INVOKABLE static bool isBlank(const QString &text);
    Q_INVOKABLE bool canRun(const QString &sampleText, const QString &prompt) const;

    // Runs the prompt on the sample for the context's application type; both as typed.
    Q_INVOKABLE void runTest(const QString &sampleText, const QString &contextId, const QString &prompt);

    // What a failed run shows.
    static QString testErrorMessage(AIProcessingError::Code code, const QString &message);

Q_SIGNALS:
    void previewChanged();
    void processorChanged();

private:
    // Not tied to the editor: closing it mid-run leaves the request to finish on its own.
    static QCoro::Task<> runDetached(QPointer<PromptEditorModel> editor, QPointer<TextProcessor> processor,
        QString sample, QString appType, QString prompt);
    void applyTestResult(const QString &text);
    void applyTestError(const QString &message);

    QPointer<TextProcessor> m_processor;
    QString m_previewResult;
    std::optional<QString> m_previewError;
    bool m_isLoadingPreview = false;
    bool m_showPreview = false;
};

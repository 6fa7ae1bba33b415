#pragma once

#include "platform/accessibilityservice.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <thread>

// An element whose attributes a test sets; writes behave like a text field unless refused.
class FakeAccessibleElement : public AccessibleElement
{
public:
    std::optional<QString> roleValue;
    std::optional<QString> text;
    std::optional<QString> selectedTextValue;
    std::optional<TextRange> range;
    bool selectedTextSettable = false;
    std::optional<bool> editable;
    bool selectedTextWriteSucceeds = true;
    bool refusedWriteLands = false; // a refused write that happens anyway (a time-out)
    bool valueSettable = true;
    bool refusedWriteDeletesOnly = false; // a refused replace whose deletion happened, its insertion not
    bool refusedValueLands = false; // a refused value write that happens anyway (a time-out)
    bool unreadableAfterWrite = false; // reads time out once a write was tried
    int unansweredRangeReads = 0; // reads of the range that time out before one answers
    int unansweredRoleReads = 0; // reads of the role that time out before one answers
    int writes = 0;
    mutable int rangeReads = 0;
    mutable int roleReads = 0;

    AttributeRead<QString> readRole() const override
    {
        if (roleReads++ < unansweredRoleReads) {
            return { std::nullopt, false };
        }
        return { roleValue };
    }
    std::optional<QString> value() const override
    {
        if (unreadableAfterWrite && writes > 0) {
            return std::nullopt;
        }
        return text;
    }
    std::optional<QString> selectedText() const override
    {
        return selectedTextValue;
    }
    AttributeRead<TextRange> readSelectedTextRange() const override
    {
        if (rangeReads++ < unansweredRangeReads) {
            return { std::nullopt, false };
        }
        return { range };
    }
    bool isSelectedTextSettable() const override
    {
        return selectedTextSettable;
    }
    std::optional<bool> isEditable() const override
    {
        return editable;
    }
    bool setSelectedText(const QString &inserted) override
    {
        ++writes;
        if ((!selectedTextWriteSucceeds && !refusedWriteLands && !refusedWriteDeletesOnly) || !range) {
            return false;
        }
        QString current = text.value_or(QString());
        const qint64 location = std::clamp<qint64>(range->location, 0, current.size());
        const qint64 count = std::clamp<qint64>(range->length, 0, current.size() - location);
        text = current.replace(location, count, refusedWriteDeletesOnly ? QString() : inserted);
        return selectedTextWriteSucceeds;
    }
    bool setSelectedTextRange(TextRange newRange) override
    {
        range = newRange;
        return true;
    }
    bool setValue(const QString &newValue) override
    {
        ++writes;
        if (!valueSettable) {
            if (refusedValueLands) {
                text = newValue;
            }
            return false;
        }
        text = newValue;
        return true;
    }
};

// Hands out a copy of the element set for a process and keeps the last one handed out.
class FakeAccessibilityService : public AccessibilityService
{
    Q_OBJECT
public:
    using AccessibilityService::AccessibilityService;

    QCoro::Task<bool> isProcessTrusted() override
    {
        ++trustChecks;
        if (trustAnswersLate) {
            co_await qCoro(this, &FakeAccessibilityService::trustReleased);
        }
        co_return trusted;
    }
    QCoro::Task<std::optional<Distrust>> whyNotTrusted() override
    {
        co_return trusted ? std::nullopt : std::optional<Distrust>(distrust);
    }
    QCoro::Task<bool> requestTrust() override
    {
        ++trustRequests;
        if (requestGrantsTrust) {
            trusted = true;
        }
        co_return trusted;
    }
    QCoro::Task<bool> withFocusedElement(
        qint64 processIdentifier, std::shared_ptr<FocusedElementRequest> request, FocusedElementWork work) override
    {
        ++focusQueries;
        if (answersNever) {
            // A hung application: the answer comes only when the test releases it.
            co_await qCoro(this, &FakeAccessibilityService::released);
        }
        if (answerDelay.count() > 0) {
            co_await QCoro::sleepFor(answerDelay);
        }
        if (!request->begin()) {
            ++lateQueries;
            co_return false;
        }
        if (stallsOnceFound) {
            // Found, then busy before its first read: its reads wait until the test releases it.
            co_await qCoro(this, &FakeAccessibilityService::released);
        }
        // The program has not yet handled getting the keyboard back: nothing of it has the focus.
        using Lookup = FocusedElementRequest::Lookup;
        const bool focusBack = focusQueries > focusBackAfter;
        if (!focusBack && ownDelayAfterNoFocus.count() > 0) {
            // The answer is ready at once; this process reads it only later (a busy start-up).
            std::this_thread::sleep_for(ownDelayAfterNoFocus);
        }
        const auto element = focusBack ? focusedElement(processIdentifier) : nullptr;
        request->setLookup(element ? Lookup::found : (focusBack ? lookupWithoutElement : Lookup::noFocus));
        request->setToolkit(toolkits.value(processIdentifier));
        co_return work(element.get());
    }
    std::unique_ptr<AccessibleElement> focusedElement(qint64 processIdentifier)
    {
        if (!elements.contains(processIdentifier)) {
            return nullptr;
        }
        return std::make_unique<ElementHandle>(this, processIdentifier);
    }

    bool trusted = false;
    Distrust distrust = Distrust::accessibilityOff; // why, while not trusted
    bool answersNever = false;
    bool stallsOnceFound = false;
    bool trustAnswersLate = false; // the trust check answers when the test releases it
    int focusBackAfter = 0; // queries that find nothing in focus before the element
    // How long this process takes to read each of those answers.
    std::chrono::milliseconds ownDelayAfterNoFocus { 0 };
    // What the search came to for a process without an element in `elements`.
    FocusedElementRequest::Lookup lookupWithoutElement = FocusedElementRequest::Lookup::noFocus;
    int focusQueries = 0;
    // A busy program: every query finds the element only this long after it was asked.
    std::chrono::milliseconds answerDelay { 0 };
    int lateQueries = 0; // queries whose asker had given up by the time they were answered
    // Each process's toolkit as the accessibility bus names it; none: unknown.
    QHash<qint64, QString> toolkits;
    bool requestGrantsTrust = false;
    int trustChecks = 0;
    int trustRequests = 0;
    // Each process's focused element; writes through a handle change it here.
    QHash<qint64, FakeAccessibleElement> elements;

Q_SIGNALS:
    // Lets an application that never answered answer after all.
    void released();
    // Lets a trust check that waits answer.
    void trustReleased();

private:
    class ElementHandle : public AccessibleElement
    {
    public:
        ElementHandle(FakeAccessibilityService *service, qint64 pid) : m_service(service), m_pid(pid)
        { }
        FakeAccessibleElement &e() const
        {
            return m_service->elements[m_pid];
        }
        AttributeRead<QString> readRole() const override
        {
            return e().readRole();
        }
        std::optional<QString> value() const override
        {
            return e().value();
        }
        std::optional<QString> selectedText() const override
        {
            return e().selectedText();
        }
        AttributeRead<TextRange> readSelectedTextRange() const override
        {
            return e().readSelectedTextRange();
        }
        bool isSelectedTextSettable() const override
        {
            return e().isSelectedTextSettable();
        }
        std::optional<bool> isEditable() const override
        {
            return e().isEditable();
        }
        bool setSelectedText(const QString &text) override
        {
            return e().setSelectedText(text);
        }
        bool setSelectedTextRange(TextRange range) override
        {
            return e().setSelectedTextRange(range);
        }
        bool setValue(const QString &value) override
        {
            return e().setValue(value);
        }

    private:
        FakeAccessibilityService *m_service;
        qint64 m_pid;
    };
};

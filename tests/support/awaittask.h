#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace AwaitTask
{
namespace detail
{
template<typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
}

// Runs the event loop until `task` ends; returns its value or rethrows its exception.
// (QCoro 0.8's waitFor never returns when the task ends without suspending.)
template<typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto running = detail::collect(std::move(task), &result, &error, &done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}
}

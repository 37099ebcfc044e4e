#pragma once
// A service one of whose methods throws before it runs, as a method would
// when memory runs out or a library it calls throws: the ways no method
// fails on demand.

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "daemon/service/service.hpp"

namespace qenc::daemon::test {

class FailingService : public QenService {
public:
    std::string failing_method;
    std::function<void()> fail;  // throws

    std::expected<json::Value, ServiceError> handle(Request request) override {
        if (fail && request.method == failing_method) fail();
        return QenService::handle(std::move(request));
    }
};

}  // namespace qenc::daemon::test

#pragma once

#include "test_http_server.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace monitors_test {

// Scripted answers of the ticker endpoint, per symbol, in order; the last
// answer of a symbol is repeated until a new one is added.
class PriceScript {
public:
    static ServedReply price(const std::string& text)
    {
        return {200, R"({"symbol":"X","price":")" + text + R"("})", "application/json"};
    }
    static ServedReply failure() { return {500, "boom", "text/plain"}; }

    void add(const std::string& symbol, ServedReply reply)
    {
        std::lock_guard lock(mutex_);
        auto& replies = script_[symbol];
        if (replies.size() == 1 && served_[symbol]) {
            replies.pop_front();
        }
        served_[symbol] = false;
        replies.push_back(std::move(reply));
    }
    // One poll: the ADA answer, then the BTC answer.
    void add_poll(ServedReply ada, ServedReply btc)
    {
        add("ADAUSDT", std::move(ada));
        add("BTCUSDT", std::move(btc));
    }

    ServedReply answer(const ServedRequest& request)
    {
        std::lock_guard lock(mutex_);
        if (request.path != "/api/v3/ticker/price") {
            return {404, "no such path"};
        }
        const std::string symbol = request.query.substr(request.query.find('=') + 1);
        auto& replies = script_[symbol];
        if (replies.empty()) {
            return {404, "unscripted"};
        }
        ServedReply reply = replies.front();
        if (replies.size() > 1) {
            replies.pop_front();
        } else {
            served_[symbol] = true;
        }
        return reply;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<ServedReply>> script_;
    std::map<std::string, bool> served_;
};

} // namespace monitors_test

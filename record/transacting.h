// What both engines' recorders do alike: the writes that are one shared statement (or a
// few, queries.cpp) inside a transaction, each engine giving the transaction of its own.
// Internal to the record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine.h"
#include "queries.h"

namespace record::engine {

class TransactingRecorder : public Recorder {
public:
    explicit TransactingRecorder(sql::Sitter sitter) : sitter_(std::move(sitter)) {}

    std::optional<Failure> import(const Stored& attempt, Imported& imported, Patience& patience) override;
    std::optional<Failure> import(const StoredAllowance& allowance, Imported& imported, Patience& patience) override;
    std::optional<Failure> import(const Amendment& amendment, std::int64_t& id_there, Imported& imported,
                                  Patience& patience) override;
    std::optional<Failure> import(const StoredEvent& event, Imported& imported, Patience& patience) override;
    std::optional<Failure> grant(Allowance& allowance, Patience& patience) override;
    std::optional<Failure> note(const Event& event, Patience& patience) override;
    std::optional<Failure> amend(const Amendment& amendment, std::int64_t over, const Event& event, bool& overtaken,
                                 std::optional<Amendment>& latest, Patience& patience) override;

protected:
    // Runs `write` in one durable transaction, waiting for other programs while
    // `patience` lasts; nothing of it is written if it fails.
    virtual std::optional<Failure> in_transaction(Patience& patience,
                                                  const std::function<bool(sql::Session&)>& write) = 0;
    // Keeps every other program's amendment out until the transaction ends, where the
    // transaction itself does not.
    virtual bool amendments_held(sql::Session&) { return true; }

    const sql::Sitter sitter_;

private:
    // `row` copied in, counted only once it is written.
    template <typename Row>
    std::optional<Failure> imported(const Row& row, Imported& imported, Patience& patience);
};

}  // namespace record::engine

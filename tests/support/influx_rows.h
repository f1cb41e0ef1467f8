// What a real InfluxDB holds, as texts a test compares: the points of a SELECT, one text per
// point with its time in RFC 3339 (to the nanosecond) and its non-empty columns, and the beacon
// lines that the senders write, spelled out by hand.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/influxdb_server.h"

namespace zephyra::test {

/// The points that `statement` selects in `database`: "time=2026-12-13T10:21:33.56Z
/// obc_reboots=17 source=live ..." per point, the columns in the server's (alphabetical) order,
/// null values left out. `login` is "&u=...&p=..." for a server that asks for one.
inline std::vector<std::string> SelectedPoints(const InfluxDbServer& influx,
                                               std::string_view database,
                                               std::string_view statement,
                                               std::string_view login = {}) {
    const HttpAnswer answer =
        LoopbackHttpRequest(influx.port(), "POST",
                            "/query?db=" + UrlQueryEncoded(database) +
                                "&q=" + UrlQueryEncoded(statement) + std::string(login));
    std::vector<std::string> points;
    const QJsonObject series =
        QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))
            .object()[QStringLiteral("results")][0][QStringLiteral("series")][0]
            .toObject();
    const QJsonArray columns = series[QStringLiteral("columns")].toArray();
    for (const QJsonValue& row : series[QStringLiteral("values")].toArray()) {
        std::string point;
        const QJsonArray values = row.toArray();
        for (qsizetype i = 0; i < values.size() && i < columns.size(); ++i) {
            const QJsonValue value = values[i];
            if (value.isNull()) {
                continue;
            }
            point += point.empty() ? "" : " ";
            point += columns[i].toString().toStdString() + "=";
            if (value.isString()) {
                point += value.toString().toStdString();
            } else if (std::trunc(value.toDouble()) == value.toDouble()) {
                point += std::to_string(static_cast<std::int64_t>(value.toDouble()));
            } else {
                point += QString::number(value.toDouble()).toStdString();
            }
        }
        points.push_back(point);
    }
    return points;
}

/// The number `statement` ("SELECT count(tx_packets) FROM zephyra5") counts; -1 without one.
inline std::int64_t SelectedCount(const InfluxDbServer& influx, std::string_view database,
                                  std::string_view statement, std::string_view login = {}) {
    const std::vector<std::string> points = SelectedPoints(influx, database, statement, login);
    if (points.size() != 1) {
        return -1;
    }
    const std::size_t equals = points.front().rfind('=');
    return std::stoll(points.front().substr(equals + 1));
}

/// The line a sender writes for the numbered test beacon `number` (TypicalFields with
/// tx_packets = `number`) at `nanoseconds`, written out.
inline std::string NumberedBeaconLine(std::uint32_t number, std::int64_t nanoseconds,
                                      std::string_view station = "N0CALL") {
    std::string line = "zephyra5";
    if (!station.empty()) {
        line += ",station=" + std::string(station);
    }
    return line +
           ",source=live obc_reboots=17i,reboot_cause=3i,battery_volt_mv=4000i,"
           "bat_solar_curr_ma=120i,system_curr_ma=-250i,battery_temp_c=21i,tx_pa_temp_c=25.3,"
           "tx_packets=" +
           std::to_string(number) + "i,rx_packets=7654321i " + std::to_string(nanoseconds);
}

}  // namespace zephyra::test

#pragma once
// The text of "ipconfig /all" for a set of adapters, in the English or the
// Russian layout of real Windows listings.
#include "sim_state.h"
#include <QList>
#include <QString>

namespace lumora::simwin {

QString ipconfigAllListing(const QList<SimAdapter>& adapters, const QString& layout);

// The adapters ipconfig shows: the state's own adapters, then the TUN interfaces present.
QList<SimAdapter> listedAdapters(const SimState& state);

} // namespace lumora::simwin

// Paper: what the program prints goes through the print module, loaded only
// when the user prints, on an 80 mm roll or A4, or straight into a PDF file.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace tarmuno::ui {

// A roll's page is 80 mm wide and as long as its text; A4 pages are cut
// where the text needs.
enum class Paper { Roll80, A4 };
// Through Qt's print dialog, or straight into the PDF file `pdfPath` when
// one is given. `name`: the job's, and the PDF file the dialog offers.
// False when it was not printed; a module that could not be loaded is told
// over `parent`.
bool PrintPaper(const QString& html, Paper paper, QWidget* parent, const QString& pdfPath = {},
                const QString& name = QStringLiteral("tarmuno"));

// An amount as typed: digits, in threes between dots or not ("1.300.000").
std::optional<std::int64_t> ParseAmount(const QString& text);

}  // namespace tarmuno::ui

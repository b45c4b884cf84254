/*
 * Keeps the library's built-in message tables as static UTF-8 text and hands them out by resource
 * name. ZoLibLocalizer builds one TZoLocalizer from the resources named with the "ZOLIBSR_" prefix
 * on first use and keeps it until the process exits. ZoLibStr looks a message up by its decimal
 * id, and ZoLibStrFmt passes that text through ZoFormat.
 */
#include "ZoRes.h"

#include "ZoLocalization.h"
#include "ZoUtils.h"

namespace {
// The built-in message tables, in the language file format (UTF-8 with a
// byte-order mark, CR LF line ends). The numbers are the keys.
const char Table1033[] = "\xEF\xBB\xBF"
                         "# xml\r\n"
                         "7000=Cannot load XML document.\r\n"
                         "7001=Unknown document structure: root tag <%s> expected, <%s> received.\r\n"
                         "7002=Cannot save XML document %s.\r\n"
                         "7003=Malformed XML document: tag <%s> not found.\r\n"
                         "7004=Malformed XML document: tag <%s> expected, <%s> received.\r\n"
                         "7005=Cannot load XML document. Error at line %d, column %d.\r\n"
                         "\r\n"
                         "# dialogs\r\n"
                         "12000=See &details\r\n"
                         "12001=Hide &details\r\n"
                         "12002=OK\r\n"
                         "12003=&Yes\r\n"
                         "12004=&No\r\n"
                         "12005=Cancel\r\n"
                         "12006=&Retry\r\n"
                         "12007=&Close\r\n"
                         "12008=Step %d of %d\r\n"
                         "12009=&Back\r\n"
                         "12010=&Next\r\n"
                         "12011=&Finish\r\n"
                         "12012=&Help\r\n"
                         "12013=Error\r\n"
                         "12014=Find\r\n"
                         "12015=Fi&nd what:\r\n"
                         "12016=Match &case\r\n"
                         "12017=&Find Next\r\n"
                         "12018=Find &Previous\r\n"
                         "\r\n"
                         "# web view\r\n"
                         "12019=The web view is not available: its module %s could not be loaded (%s).\r\n"
                         "\r\n"
                         "# single instance\r\n"
                         "12020=A second start of the program cannot bring this window to the front: its module %s "
                         "could not be loaded (%s).\r\n";

// Holds fewer keys than Table1033: 7002 to 7004, 12002 and 12013 are absent, and what the lookup
// gives for them depends on TZoLocalizer.
const char Table1049[] =
    "\xEF\xBB\xBF"
    "# xml\r\n"
    "7000=Ошибка загрузки XML документа.\r\n"
    "7001=Недопустимая структура документа: вместо ожидаемого корневого тэга <%s> получен <%s>.\r\n"
    "7005=Ошибка загрузки документа XML (строка %d, колонка %d документа).\r\n"
    "\r\n"
    "# dialogs\r\n"
    "12000=Показать &детали\r\n"
    "12001=Скрыть &детали\r\n"
    "12003=&Да\r\n"
    "12004=&Нет\r\n"
    "12005=Отмена\r\n"
    "12006=По&втор\r\n"
    "12007=&Закрыть\r\n"
    "12008=Шаг %d из %d\r\n"
    "12009=&Назад\r\n"
    "12010=&Далее\r\n"
    "12011=&Готово\r\n"
    "12012=&Справка\r\n"
    "12014=Поиск\r\n"
    "12015=&Найти:\r\n"
    "12016=С учётом &регистра\r\n"
    "12017=Найти &далее\r\n"
    "12018=Найти &ранее\r\n"
    "\r\n"
    "# web view\r\n"
    "12019=Просмотр веб-страниц недоступен: не удалось загрузить модуль %s (%s).\r\n"
    "\r\n"
    "# single instance\r\n"
    "12020=Повторный запуск программы не сможет вывести это окно на передний план: не удалось загрузить модуль %s "
    "(%s).\r\n";

// Name is what ZoFindResource compares against; Data and Size give the table's bytes.
struct Resource
{
    const char *Name;
    const char *Data;
    qsizetype Size;
};

// Size is sizeof minus one, so the literal's terminating zero byte is not part of the data and the
// text ends with the last CR LF.
const Resource Resources[] = {
    {"ZOLIBSR_1033", Table1033, qsizetype(sizeof(Table1033) - 1)},
    {"ZOLIBSR_1049", Table1049, qsizetype(sizeof(Table1049) - 1)},
};
} // namespace

bool ZoFindResource(const QString &Name, QByteArray &Data)
{
    // A linear search over the entries; the names compare case-sensitively, so "zolibsr_1033"
    // finds nothing.
    for (const Resource &r : Resources) {
        if (Name == QLatin1String(r.Name)) {
            // fromRawData wraps the static table without copying it, which holds up only because
            // the tables live for the whole program.
            Data = QByteArray::fromRawData(r.Data, r.Size);
            return true;
        }
    }
    return false;
}

TZoLocalizer &ZoLibLocalizer()
{
    // A function-local static is initialised only once, even when several threads make the first
    // call together; the unique_ptr is never reset, so the reference stays valid until exit.
    static const std::unique_ptr<TZoLocalizer> localizer = [] {
        auto loc = TZoLocalizer::CreateFromResource(true, QStringLiteral("ZOLIBSR_"), false);
        loc->SelectResourceLanguage(0);
        return loc;
    }();
    return *localizer;
}

QString ZoLibStr(int Id)
{
    // The key is the decimal id, matching the numbers before '=' in the tables; for example, 12008
    // looks up "12008".
    return ZoLibLocalizer().GetText(QString::number(Id)).Text;
}

QString ZoLibStrFmt(int Id, const QVariantList &Args)
{
    // Example: 12008 with the arguments {2, 5} gives "Step 2 of 5" from the English table.
    return ZoFormat(ZoLibStr(Id), Args);
}

/*
 * Judges whether a SQL text the save writes reaches beyond its rows. kNames lists every name that
 * may stand before "(", with its role, the servers that know it, the servers that take it with a
 * gap before "(", and optional bounds on its arguments. WhyBeyondRows first asks the qualifiers'
 * own judge under each mode, then lexes the text once for each reading and mode into a Calls.
 * Calls pairs the parentheses, then walks the tokens and reports the first server variable, or the
 * first call that is not a built-in every target server makes; Find looks names up in a hash built
 * once from Names(). An empty reason means nothing was found.
 */
#include "sqlout/BodyFunctions.h"

#include <QHash>

#include <algorithm>

namespace bodyfunctions {

namespace {

using sqllex::Token;

// Every name the save knows before "(", each checked against the servers: a private MariaDB in the
// tests (BodyFunctionsServer), and MySQL 9.7 by hand, answer FUNCTION x does not exist for a name
// where it is no built-in or word of theirs, and are asked for each with and without a blank
// before its "(" and with each number of arguments from none to five.
const Name kNames[] = {
    // Words of the grammar, never a function, where "(" may follow them: operators, clauses, types.
    {"IN", Role::Grammar, kEveryServer, kEveryServer},
    {"EXISTS", Role::Grammar, kEveryServer, kEveryServer},
    {"AND", Role::Grammar, kEveryServer, kEveryServer},
    {"OR", Role::Grammar, kEveryServer, kEveryServer},
    {"XOR", Role::Grammar, kEveryServer, kEveryServer},
    {"NOT", Role::Grammar, kEveryServer, kEveryServer},
    {"WHERE", Role::Grammar, kEveryServer, kEveryServer},
    {"SELECT", Role::Grammar, kEveryServer, kEveryServer},
    {"FROM", Role::Grammar, kEveryServer, kEveryServer},
    {"JOIN", Role::Grammar, kEveryServer, kEveryServer},
    {"STRAIGHT_JOIN", Role::Grammar, kEveryServer, kEveryServer},
    {"ON", Role::Grammar, kEveryServer, kEveryServer},
    {"USING", Role::Grammar, kEveryServer, kEveryServer},
    {"AS", Role::Grammar, kEveryServer, kEveryServer},
    {"THEN", Role::Grammar, kEveryServer, kEveryServer},
    {"ELSE", Role::Grammar, kEveryServer, kEveryServer},
    {"WHEN", Role::Grammar, kEveryServer, kEveryServer},
    {"WHILE", Role::Grammar, kEveryServer, kEveryServer},
    {"CASE", Role::Grammar, kEveryServer, kEveryServer},
    {"RETURN", Role::Grammar, kEveryServer, kEveryServer},
    {"BETWEEN", Role::Grammar, kEveryServer, kEveryServer},
    {"LIKE", Role::Grammar, kEveryServer, kEveryServer},
    {"REGEXP", Role::Grammar, kEveryServer, kEveryServer},
    {"RLIKE", Role::Grammar, kEveryServer, kEveryServer},
    {"SOUNDS", Role::Grammar, kEveryServer, kEveryServer},
    {"DIV", Role::Grammar, kEveryServer, kEveryServer},
    {"LIMIT", Role::Grammar, kEveryServer, kEveryServer},
    {"OFFSET", Role::Grammar, kEveryServer, kEveryServer},
    {"UNION", Role::Grammar, kEveryServer, kEveryServer},
    {"EXCEPT", Role::Grammar, kEveryServer, kEveryServer},
    {"INTERSECT", Role::Grammar, kEveryServer, kEveryServer},
    {"DISTINCT", Role::Grammar, kEveryServer, kEveryServer},
    {"DISTINCTROW", Role::Grammar, kEveryServer, kEveryServer},
    {"ALL", Role::Grammar, kEveryServer, kEveryServer},
    {"ANY", Role::Grammar, kEveryServer, kEveryServer},
    {"SOME", Role::Grammar, kEveryServer, kEveryServer},
    {"ELSEIF", Role::Grammar, kEveryServer, kEveryServer},
    {"HAVING", Role::Grammar, kEveryServer, kEveryServer},
    {"BY", Role::Grammar, kEveryServer, kEveryServer},
    {"SET", Role::Grammar, kEveryServer, kEveryServer},
    {"KEY", Role::Grammar, kEveryServer, kEveryServer},
    {"INDEX", Role::Grammar, kEveryServer, kEveryServer},
    {"PARTITION", Role::Grammar, kEveryServer, kEveryServer},
    {"INTO", Role::Grammar, kEveryServer, kEveryServer},
    {"VALUES", Role::Grammar, kEveryServer, kEveryServer},
    {"VALUE", Role::Grammar, kEveryServer, kEveryServer},
    {"TABLE", Role::Grammar, kEveryServer, kEveryServer},
    {"WITH", Role::Grammar, kEveryServer, kEveryServer},
    {"RECURSIVE", Role::Grammar, kEveryServer, kEveryServer},
    {"OVER", Role::Grammar, kEveryServer, kEveryServer},
    {"WINDOW", Role::Grammar, kEveryServer, kEveryServer},
    {"ROWS", Role::Grammar, kEveryServer, kEveryServer},
    {"RANGE", Role::Grammar, kEveryServer, kEveryServer},
    {"DO", Role::Grammar, kEveryServer, kEveryServer},
    {"LOOP", Role::Grammar, kEveryServer, kEveryServer},
    {"BEGIN", Role::Grammar, kEveryServer, kEveryServer},
    {"END", Role::Grammar, kEveryServer, kEveryServer},
    {"IS", Role::Grammar, kEveryServer, kEveryServer},
    {"NULL", Role::Grammar, kEveryServer, kEveryServer},
    {"FOR", Role::Grammar, kEveryServer, kEveryServer},
    {"USE", Role::Grammar, kEveryServer, kEveryServer},
    {"FORCE", Role::Grammar, kEveryServer, kEveryServer},
    {"IGNORE", Role::Grammar, kEveryServer, kEveryServer},
    {"INNER", Role::Grammar, kEveryServer, kEveryServer},
    {"OUTER", Role::Grammar, kEveryServer, kEveryServer},
    {"CROSS", Role::Grammar, kEveryServer, kEveryServer},
    {"NATURAL", Role::Grammar, kEveryServer, kEveryServer},
    {"ORDER", Role::Grammar, kEveryServer, kEveryServer},
    {"GROUP", Role::Grammar, kEveryServer, kEveryServer},
    {"RETURNING", Role::Grammar, kEveryServer, kEveryServer},
    {"SEPARATOR", Role::Grammar, kEveryServer, kEveryServer},
    {"CURSOR", Role::Grammar, kEveryServer, kEveryServer},
    {"CALL", Role::Grammar, kEveryServer, kEveryServer},
    {"BINARY", Role::Grammar, kEveryServer, kEveryServer},
    {"CHARACTER", Role::Grammar, kEveryServer, kEveryServer},
    {"DECIMAL", Role::Grammar, kEveryServer, kEveryServer},
    {"DEC", Role::Grammar, kEveryServer, kEveryServer},
    {"NUMERIC", Role::Grammar, kEveryServer, kEveryServer},
    {"FIXED", Role::Grammar, kEveryServer, kEveryServer},
    {"FLOAT", Role::Grammar, kEveryServer, kEveryServer},
    {"DOUBLE", Role::Grammar, kEveryServer, kEveryServer},
    {"REAL", Role::Grammar, kEveryServer, kEveryServer},
    {"INT", Role::Grammar, kEveryServer, kEveryServer},
    {"INTEGER", Role::Grammar, kEveryServer, kEveryServer},
    {"TINYINT", Role::Grammar, kEveryServer, kEveryServer},
    {"SMALLINT", Role::Grammar, kEveryServer, kEveryServer},
    {"MEDIUMINT", Role::Grammar, kEveryServer, kEveryServer},
    {"BIGINT", Role::Grammar, kEveryServer, kEveryServer},
    {"BIT", Role::Grammar, kEveryServer, kEveryServer},
    {"VARCHAR", Role::Grammar, kEveryServer, kEveryServer},
    {"VARCHARACTER", Role::Grammar, kEveryServer, kEveryServer},
    {"NCHAR", Role::Grammar, kEveryServer, kEveryServer},
    {"NVARCHAR", Role::Grammar, kEveryServer, kEveryServer},
    {"VARBINARY", Role::Grammar, kEveryServer, kEveryServer},
    {"DATETIME", Role::Grammar, kEveryServer, kEveryServer},
    {"ENUM", Role::Grammar, kEveryServer, kEveryServer},
    {"TEXT", Role::Grammar, kEveryServer, kEveryServer},
    {"BLOB", Role::Grammar, kEveryServer, kEveryServer},
    {"TINYTEXT", Role::Grammar, kEveryServer, kEveryServer},
    {"TINYBLOB", Role::Grammar, kEveryServer, kEveryServer},
    {"MEDIUMTEXT", Role::Grammar, kEveryServer, kEveryServer},
    {"LONGTEXT", Role::Grammar, kEveryServer, kEveryServer},
    {"SIGNED", Role::Grammar, kEveryServer, kEveryServer},
    {"UNSIGNED", Role::Grammar, kEveryServer, kEveryServer},
    {"INT1", Role::Grammar, kEveryServer, kEveryServer},
    {"INT2", Role::Grammar, kEveryServer, kEveryServer},
    {"INT3", Role::Grammar, kEveryServer, kEveryServer},
    {"INT4", Role::Grammar, kEveryServer, kEveryServer},
    {"INT8", Role::Grammar, kEveryServer, kEveryServer},
    {"FLOAT4", Role::Grammar, kEveryServer, kEveryServer},
    {"FLOAT8", Role::Grammar, kEveryServer, kEveryServer},
    {"MIDDLEINT", Role::Grammar, kEveryServer, kEveryServer},
    {"NUMBER", Role::Grammar, kEveryServer, kEveryServer},
    {"JSON", Role::Grammar, kEveryServer, kEveryServer},
    {"BOOL", Role::Grammar, kEveryServer, kEveryServer},
    {"BOOLEAN", Role::Grammar, kEveryServer, kEveryServer},
    {"VARCHAR2", Role::Grammar, kMariaDb, kEveryServer},
    {"RAW", Role::Grammar, kMariaDb, kEveryServer},
    {"CLOB", Role::Grammar, kMariaDb, kEveryServer},
    {"LATERAL", Role::Grammar, kMySql, kEveryServer},
    {"UNTIL", Role::Grammar, kMySql, kEveryServer},
    {"MEMBER", Role::Grammar, kMySql, kEveryServer},
    {"OF", Role::Grammar, kMySql, kEveryServer},
    {"ESCAPE", Role::Grammar, kMySql, kEveryServer},
    {"COLUMNS", Role::Grammar, kMySql, kEveryServer},
    {"NESTED", Role::Grammar, kMySql, kEveryServer},
    {"AGAINST", Role::Grammar, kMySql, kEveryServer},
    // Strings, hashes, encodings and MariaDB's dynamic columns.
    {"AES_DECRYPT", Role::String, kEveryServer, kEveryServer},
    {"AES_ENCRYPT", Role::String, kEveryServer, kEveryServer},
    {"ASCII", Role::String, kEveryServer, kEveryServer},
    {"BIN", Role::String, kEveryServer, kEveryServer},
    {"BIN_TO_UUID", Role::String, kMySql, kEveryServer},
    {"BIT_LENGTH", Role::String, kEveryServer, kEveryServer},
    {"CHAR", Role::String, kEveryServer, kEveryServer},
    {"CHARACTER", Role::String, kEveryServer, kEveryServer},
    {"CHARACTER_LENGTH", Role::String, kEveryServer, kEveryServer},
    {"CHARSET", Role::String, kEveryServer, kEveryServer},
    {"CHAR_LENGTH", Role::String, kEveryServer, kEveryServer},
    {"CHR", Role::String, kMariaDb, kEveryServer},
    {"COERCIBILITY", Role::String, kEveryServer, kEveryServer},
    {"COLLATION", Role::String, kEveryServer, kEveryServer},
    {"COLUMN_ADD", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_CHECK", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_CREATE", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_DELETE", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_EXISTS", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_GET", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_JSON", Role::String, kMariaDb, kEveryServer},
    {"COLUMN_LIST", Role::String, kMariaDb, kEveryServer},
    {"COMPRESS", Role::String, kEveryServer, kEveryServer},
    {"CONCAT", Role::String, kEveryServer, kEveryServer},
    {"CONCAT_OPERATOR_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"CONCAT_WS", Role::String, kEveryServer, kEveryServer},
    {"CONV", Role::String, kEveryServer, kEveryServer},
    {"CRC32", Role::String, kEveryServer, kEveryServer},
    {"CRC32C", Role::String, kMariaDb, kEveryServer},
    {"DECODE", Role::String, kMariaDb, kEveryServer},
    {"DECODE_HISTOGRAM", Role::String, kMariaDb, kEveryServer},
    {"DECODE_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"ELT", Role::String, kEveryServer, kEveryServer},
    {"ENCODE", Role::String, kMariaDb, kEveryServer},
    {"ENCRYPT", Role::String, kMariaDb, kEveryServer},
    {"EXPORT_SET", Role::String, kEveryServer, kEveryServer},
    {"EXTRACTVALUE", Role::String, kEveryServer, kEveryServer},
    {"FIELD", Role::String, kEveryServer, kEveryServer},
    {"FIND_IN_SET", Role::String, kEveryServer, kEveryServer},
    {"FORMAT", Role::String, kEveryServer, kEveryServer},
    {"FORMAT_BYTES", Role::String, kMySql, kEveryServer},
    {"FORMAT_PICO_TIME", Role::String, kMySql, kEveryServer},
    {"FROM_BASE64", Role::String, kEveryServer, kEveryServer},
    {"HEX", Role::String, kEveryServer, kEveryServer},
    {"INET6_ATON", Role::String, kEveryServer, kEveryServer},
    {"INET6_NTOA", Role::String, kEveryServer, kEveryServer},
    {"INET_ATON", Role::String, kEveryServer, kEveryServer},
    {"INET_NTOA", Role::String, kEveryServer, kEveryServer},
    {"INSERT", Role::String, kEveryServer, kEveryServer},
    {"INSTR", Role::String, kEveryServer, kEveryServer},
    {"IS_IPV4", Role::String, kEveryServer, kEveryServer},
    {"IS_IPV4_COMPAT", Role::String, kEveryServer, kEveryServer},
    {"IS_IPV4_MAPPED", Role::String, kEveryServer, kEveryServer},
    {"IS_IPV6", Role::String, kEveryServer, kEveryServer},
    {"IS_UUID", Role::String, kMySql, kEveryServer},
    {"LCASE", Role::String, kEveryServer, kEveryServer},
    {"LEFT", Role::String, kEveryServer, kEveryServer},
    {"LENGTH", Role::String, kEveryServer, kEveryServer},
    {"LENGTHB", Role::String, kMariaDb, kEveryServer},
    {"LOCATE", Role::String, kEveryServer, kEveryServer},
    {"LOWER", Role::String, kEveryServer, kEveryServer},
    {"LPAD", Role::String, kEveryServer, kEveryServer},
    {"LPAD_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"LTRIM", Role::String, kEveryServer, kEveryServer},
    {"LTRIM_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"MAKE_SET", Role::String, kEveryServer, kEveryServer},
    // MySQL 9.6 moved MD5, SHA and SHA1 into a component of its own, which a server loads or not.
    {"MD5", Role::String, kMariaDb, kEveryServer},
    {"MID", Role::String, kEveryServer, 0},
    {"NAME_CONST", Role::String, kEveryServer, kEveryServer},
    {"NATURAL_SORT_KEY", Role::String, kMariaDb, kEveryServer},
    {"OCT", Role::String, kEveryServer, kEveryServer},
    {"OCTET_LENGTH", Role::String, kEveryServer, kEveryServer},
    {"OLD_PASSWORD", Role::String, kMariaDb, kEveryServer},
    {"ORD", Role::String, kEveryServer, kEveryServer},
    {"PASSWORD", Role::String, kEveryServer, kEveryServer},
    {"POSITION", Role::String, kEveryServer, 0},
    {"QUOTE", Role::String, kEveryServer, kEveryServer},
    {"RANDOM_BYTES", Role::String, kEveryServer, kEveryServer},
    {"REGEXP_INSTR", Role::String, kEveryServer, kEveryServer},
    {"REGEXP_LIKE", Role::String, kMySql, kEveryServer},
    {"REGEXP_REPLACE", Role::String, kEveryServer, kEveryServer},
    {"REGEXP_SUBSTR", Role::String, kEveryServer, kEveryServer},
    {"REPEAT", Role::String, kEveryServer, kEveryServer},
    {"REPLACE", Role::String, kEveryServer, kEveryServer},
    {"REPLACE_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"REVERSE", Role::String, kEveryServer, kEveryServer},
    {"RIGHT", Role::String, kEveryServer, kEveryServer},
    {"RPAD", Role::String, kEveryServer, kEveryServer},
    {"RPAD_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"RTRIM", Role::String, kEveryServer, kEveryServer},
    {"RTRIM_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"SFORMAT", Role::String, kMariaDb, kEveryServer},
    {"SHA", Role::String, kMariaDb, kEveryServer},
    {"SHA1", Role::String, kMariaDb, kEveryServer},
    {"SHA2", Role::String, kEveryServer, kEveryServer},
    {"SOUNDEX", Role::String, kEveryServer, kEveryServer},
    {"SPACE", Role::String, kEveryServer, kEveryServer},
    {"STATEMENT_DIGEST", Role::String, kMySql, kEveryServer},
    {"STATEMENT_DIGEST_TEXT", Role::String, kMySql, kEveryServer},
    {"STRCMP", Role::String, kEveryServer, kEveryServer},
    {"SUBSTR", Role::String, kEveryServer, 0},
    {"SUBSTRING", Role::String, kEveryServer, 0},
    {"SUBSTRING_INDEX", Role::String, kEveryServer, kEveryServer},
    {"SUBSTR_ORACLE", Role::String, kMariaDb, kEveryServer},
    {"TO_BASE64", Role::String, kEveryServer, kEveryServer},
    {"TO_CHAR", Role::String, kMariaDb, kEveryServer},
    {"TRIM", Role::String, kEveryServer, 0},
    {"TRIM_ORACLE", Role::String, kMariaDb, 0},
    {"UCASE", Role::String, kEveryServer, kEveryServer},
    {"UNCOMPRESS", Role::String, kEveryServer, kEveryServer},
    {"UNCOMPRESSED_LENGTH", Role::String, kEveryServer, kEveryServer},
    {"UNHEX", Role::String, kEveryServer, kEveryServer},
    {"UPDATEXML", Role::String, kEveryServer, kEveryServer},
    {"UPPER", Role::String, kEveryServer, kEveryServer},
    {"UUID_TO_BIN", Role::String, kMySql, kEveryServer},
    {"WEIGHT_STRING", Role::String, kEveryServer, kEveryServer},
    // Numbers.
    {"ABS", Role::Number, kEveryServer, kEveryServer},
    {"ACOS", Role::Number, kEveryServer, kEveryServer},
    {"ASIN", Role::Number, kEveryServer, kEveryServer},
    {"ATAN", Role::Number, kEveryServer, kEveryServer},
    {"ATAN2", Role::Number, kEveryServer, kEveryServer},
    {"BIT_COUNT", Role::Number, kEveryServer, kEveryServer},
    {"CEIL", Role::Number, kEveryServer, kEveryServer},
    {"CEILING", Role::Number, kEveryServer, kEveryServer},
    {"COS", Role::Number, kEveryServer, kEveryServer},
    {"COT", Role::Number, kEveryServer, kEveryServer},
    {"DEGREES", Role::Number, kEveryServer, kEveryServer},
    {"EXP", Role::Number, kEveryServer, kEveryServer},
    {"FLOOR", Role::Number, kEveryServer, kEveryServer},
    {"LN", Role::Number, kEveryServer, kEveryServer},
    {"LOG", Role::Number, kEveryServer, kEveryServer},
    {"LOG10", Role::Number, kEveryServer, kEveryServer},
    {"LOG2", Role::Number, kEveryServer, kEveryServer},
    {"MOD", Role::Number, kEveryServer, kEveryServer},
    {"PI", Role::Number, kEveryServer, kEveryServer},
    {"POW", Role::Number, kEveryServer, kEveryServer},
    {"POWER", Role::Number, kEveryServer, kEveryServer},
    {"RADIANS", Role::Number, kEveryServer, kEveryServer},
    {"RAND", Role::Number, kEveryServer, kEveryServer},
    {"ROUND", Role::Number, kEveryServer, kEveryServer},
    {"SIGN", Role::Number, kEveryServer, kEveryServer},
    {"SIN", Role::Number, kEveryServer, kEveryServer},
    {"SQRT", Role::Number, kEveryServer, kEveryServer},
    {"TAN", Role::Number, kEveryServer, kEveryServer},
    {"TRUNCATE", Role::Number, kEveryServer, kEveryServer},
    // Dates and times, the statement's clock included.
    {"ADDDATE", Role::Date, kEveryServer, 0},
    {"ADDTIME", Role::Date, kEveryServer, kEveryServer},
    {"ADD_MONTHS", Role::Date, kMariaDb, kEveryServer},
    {"CONVERT_TZ", Role::Date, kEveryServer, kEveryServer},
    {"CURDATE", Role::Date, kEveryServer, 0},
    {"CURRENT_DATE", Role::Date, kEveryServer, kEveryServer},
    {"CURRENT_TIME", Role::Date, kEveryServer, kEveryServer},
    {"CURRENT_TIMESTAMP", Role::Date, kEveryServer, kEveryServer},
    {"CURTIME", Role::Date, kEveryServer, 0},
    {"DATE", Role::Date, kEveryServer, kEveryServer},
    {"DATEDIFF", Role::Date, kEveryServer, kEveryServer},
    {"DATE_ADD", Role::Date, kEveryServer, 0},
    {"DATE_FORMAT", Role::Date, kEveryServer, kEveryServer},
    {"DATE_SUB", Role::Date, kEveryServer, 0},
    {"DAY", Role::Date, kEveryServer, kEveryServer},
    {"DAYNAME", Role::Date, kEveryServer, kEveryServer},
    {"DAYOFMONTH", Role::Date, kEveryServer, kEveryServer},
    {"DAYOFWEEK", Role::Date, kEveryServer, kEveryServer},
    {"DAYOFYEAR", Role::Date, kEveryServer, kEveryServer},
    {"EXTRACT", Role::Date, kEveryServer, 0},
    {"FROM_DAYS", Role::Date, kEveryServer, kEveryServer},
    {"FROM_UNIXTIME", Role::Date, kEveryServer, kEveryServer},
    {"GET_FORMAT", Role::Date, kEveryServer, kEveryServer},
    {"HOUR", Role::Date, kEveryServer, kEveryServer},
    {"LAST_DAY", Role::Date, kEveryServer, kEveryServer},
    {"LOCALTIME", Role::Date, kEveryServer, kEveryServer},
    {"LOCALTIMESTAMP", Role::Date, kEveryServer, kEveryServer},
    {"MAKEDATE", Role::Date, kEveryServer, kEveryServer},
    {"MAKETIME", Role::Date, kEveryServer, kEveryServer},
    {"MICROSECOND", Role::Date, kEveryServer, kEveryServer},
    {"MINUTE", Role::Date, kEveryServer, kEveryServer},
    {"MONTH", Role::Date, kEveryServer, kEveryServer},
    {"MONTHNAME", Role::Date, kEveryServer, kEveryServer},
    {"NOW", Role::Date, kEveryServer, 0},
    {"PERIOD_ADD", Role::Date, kEveryServer, kEveryServer},
    {"PERIOD_DIFF", Role::Date, kEveryServer, kEveryServer},
    {"QUARTER", Role::Date, kEveryServer, kEveryServer},
    {"SECOND", Role::Date, kEveryServer, kEveryServer},
    {"SEC_TO_TIME", Role::Date, kEveryServer, kEveryServer},
    {"STR_TO_DATE", Role::Date, kEveryServer, kEveryServer},
    {"SUBDATE", Role::Date, kEveryServer, 0},
    {"SUBTIME", Role::Date, kEveryServer, kEveryServer},
    {"SYSDATE", Role::Date, kEveryServer, kMariaDb},
    {"TIME", Role::Date, kEveryServer, kEveryServer},
    {"TIMEDIFF", Role::Date, kEveryServer, kEveryServer},
    {"TIMESTAMP", Role::Date, kEveryServer, kEveryServer},
    {"TIMESTAMPADD", Role::Date, kEveryServer, kEveryServer},
    {"TIMESTAMPDIFF", Role::Date, kEveryServer, kEveryServer},
    {"TIME_FORMAT", Role::Date, kEveryServer, kEveryServer},
    {"TIME_TO_SEC", Role::Date, kEveryServer, kEveryServer},
    {"TO_DAYS", Role::Date, kEveryServer, kEveryServer},
    {"TO_SECONDS", Role::Date, kEveryServer, kEveryServer},
    {"UNIX_TIMESTAMP", Role::Date, kEveryServer, kEveryServer},
    {"UTC_DATE", Role::Date, kEveryServer, kEveryServer},
    {"UTC_TIME", Role::Date, kEveryServer, kEveryServer},
    {"UTC_TIMESTAMP", Role::Date, kEveryServer, kEveryServer},
    {"WEEK", Role::Date, kEveryServer, kEveryServer},
    {"WEEKDAY", Role::Date, kEveryServer, kEveryServer},
    {"WEEKOFYEAR", Role::Date, kEveryServer, kEveryServer},
    {"YEAR", Role::Date, kEveryServer, kEveryServer},
    {"YEARWEEK", Role::Date, kEveryServer, kEveryServer},
    // JSON.
    {"JSON_ARRAY", Role::Json, kEveryServer, kEveryServer},
    {"JSON_ARRAY_APPEND", Role::Json, kEveryServer, kEveryServer},
    {"JSON_ARRAY_INSERT", Role::Json, kEveryServer, kEveryServer},
    {"JSON_COMPACT", Role::Json, kMariaDb, kEveryServer},
    {"JSON_CONTAINS", Role::Json, kEveryServer, kEveryServer},
    {"JSON_CONTAINS_PATH", Role::Json, kEveryServer, kEveryServer},
    {"JSON_DEPTH", Role::Json, kEveryServer, kEveryServer},
    {"JSON_DETAILED", Role::Json, kMariaDb, kEveryServer},
    {"JSON_EQUALS", Role::Json, kMariaDb, kEveryServer},
    {"JSON_EXISTS", Role::Json, kMariaDb, kEveryServer},
    {"JSON_EXTRACT", Role::Json, kEveryServer, kEveryServer},
    {"JSON_INSERT", Role::Json, kEveryServer, kEveryServer},
    {"JSON_KEYS", Role::Json, kEveryServer, kEveryServer},
    {"JSON_LENGTH", Role::Json, kEveryServer, kEveryServer},
    {"JSON_LOOSE", Role::Json, kMariaDb, kEveryServer},
    {"JSON_MERGE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_MERGE_PATCH", Role::Json, kEveryServer, kEveryServer},
    {"JSON_MERGE_PRESERVE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_NORMALIZE", Role::Json, kMariaDb, kEveryServer},
    {"JSON_OBJECT", Role::Json, kEveryServer, kEveryServer},
    {"JSON_OVERLAPS", Role::Json, kEveryServer, kEveryServer},
    {"JSON_PRETTY", Role::Json, kEveryServer, kEveryServer},
    {"JSON_QUERY", Role::Json, kMariaDb, kEveryServer},
    {"JSON_QUOTE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_REMOVE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_REPLACE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_SCHEMA_VALID", Role::Json, kMySql, kEveryServer},
    {"JSON_SCHEMA_VALIDATION_REPORT", Role::Json, kMySql, kEveryServer},
    {"JSON_SEARCH", Role::Json, kEveryServer, kEveryServer},
    {"JSON_SET", Role::Json, kEveryServer, kEveryServer},
    {"JSON_STORAGE_FREE", Role::Json, kMySql, kEveryServer},
    {"JSON_STORAGE_SIZE", Role::Json, kMySql, kEveryServer},
    {"JSON_TABLE", Role::Json, kMySql, kEveryServer},
    {"JSON_TYPE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_UNQUOTE", Role::Json, kEveryServer, kEveryServer},
    {"JSON_VALID", Role::Json, kEveryServer, kEveryServer},
    {"JSON_VALUE", Role::Json, kEveryServer, kEveryServer},
    // Comparison and choice.
    {"COALESCE", Role::Comparison, kEveryServer, kEveryServer},
    {"GREATEST", Role::Comparison, kEveryServer, kEveryServer},
    {"IF", Role::Comparison, kEveryServer, kEveryServer},
    {"IFNULL", Role::Comparison, kEveryServer, kEveryServer},
    {"INTERVAL", Role::Comparison, kEveryServer, kEveryServer},
    {"ISNULL", Role::Comparison, kEveryServer, kEveryServer},
    {"LEAST", Role::Comparison, kEveryServer, kEveryServer},
    {"NULLIF", Role::Comparison, kEveryServer, kEveryServer},
    {"NVL", Role::Comparison, kMariaDb, kEveryServer},
    {"NVL2", Role::Comparison, kMariaDb, kEveryServer},
    // Aggregates.
    {"ANY_VALUE", Role::Aggregate, kMySql, kEveryServer},
    {"AVG", Role::Aggregate, kEveryServer, kEveryServer},
    {"BIT_AND", Role::Aggregate, kEveryServer, 0},
    {"BIT_OR", Role::Aggregate, kEveryServer, 0},
    {"BIT_XOR", Role::Aggregate, kEveryServer, 0},
    {"COUNT", Role::Aggregate, kEveryServer, 0},
    {"GROUPING", Role::Aggregate, kMySql, kEveryServer},
    {"GROUP_CONCAT", Role::Aggregate, kEveryServer, 0},
    {"JSON_ARRAYAGG", Role::Aggregate, kEveryServer, 0},
    {"JSON_OBJECTAGG", Role::Aggregate, kEveryServer, 0},
    {"MAX", Role::Aggregate, kEveryServer, 0},
    {"MIN", Role::Aggregate, kEveryServer, 0},
    {"STD", Role::Aggregate, kEveryServer, 0},
    {"STDDEV", Role::Aggregate, kEveryServer, 0},
    {"STDDEV_POP", Role::Aggregate, kEveryServer, 0},
    {"STDDEV_SAMP", Role::Aggregate, kEveryServer, 0},
    {"SUM", Role::Aggregate, kEveryServer, 0},
    {"VARIANCE", Role::Aggregate, kEveryServer, 0},
    {"VAR_POP", Role::Aggregate, kEveryServer, 0},
    {"VAR_SAMP", Role::Aggregate, kEveryServer, 0},
    // Window functions.
    {"CUME_DIST", Role::Window, kEveryServer, 0},
    {"DENSE_RANK", Role::Window, kEveryServer, 0},
    {"FIRST_VALUE", Role::Window, kEveryServer, 0},
    {"LAG", Role::Window, kEveryServer, 0},
    {"LAST_VALUE", Role::Window, kEveryServer, kEveryServer},
    {"LEAD", Role::Window, kEveryServer, 0},
    {"MEDIAN", Role::Window, kMariaDb, 0},
    {"NTH_VALUE", Role::Window, kEveryServer, 0},
    {"NTILE", Role::Window, kEveryServer, 0},
    {"PERCENTILE_CONT", Role::Window, kMariaDb, 0},
    {"PERCENTILE_DISC", Role::Window, kMariaDb, 0},
    {"PERCENT_RANK", Role::Window, kEveryServer, 0},
    {"RANK", Role::Window, kEveryServer, 0},
    {"ROWNUM", Role::Window, kMariaDb, kEveryServer},
    {"ROW_NUMBER", Role::Window, kEveryServer, kEveryServer},
    // Casts.
    {"CAST", Role::Cast, kEveryServer, 0},
    {"CONVERT", Role::Cast, kEveryServer, kEveryServer},
    // The row's own values.
    {"DEFAULT", Role::Rows, kEveryServer, kEveryServer},
    {"MATCH", Role::Rows, kEveryServer, kEveryServer},
    {"ROW", Role::Rows, kEveryServer, kEveryServer},
    {"VALUE", Role::Rows, kEveryServer, kEveryServer},
    {"VALUES", Role::Rows, kEveryServer, kEveryServer},
    // Geometry.
    {"GEOMETRYCOLLECTION", Role::Spatial, kEveryServer, kEveryServer, 1, 255},
    {"LINESTRING", Role::Spatial, kEveryServer, kEveryServer, 1, 255},
    {"MBRCONTAINS", Role::Spatial, kEveryServer, kEveryServer},
    {"MBRCOVEREDBY", Role::Spatial, kMySql, kEveryServer},
    {"MBRCOVERS", Role::Spatial, kMySql, kEveryServer},
    {"MBRDISJOINT", Role::Spatial, kEveryServer, kEveryServer},
    {"MBREQUALS", Role::Spatial, kEveryServer, kEveryServer},
    {"MBRINTERSECTS", Role::Spatial, kEveryServer, kEveryServer},
    {"MBROVERLAPS", Role::Spatial, kEveryServer, kEveryServer},
    {"MBRTOUCHES", Role::Spatial, kEveryServer, kEveryServer},
    {"MBRWITHIN", Role::Spatial, kEveryServer, kEveryServer},
    {"MULTILINESTRING", Role::Spatial, kEveryServer, kEveryServer, 1, 255},
    {"MULTIPOINT", Role::Spatial, kEveryServer, kEveryServer, 1, 255},
    {"MULTIPOLYGON", Role::Spatial, kEveryServer, kEveryServer, 1, 255},
    {"POINT", Role::Spatial, kEveryServer, kEveryServer, 2, 2},
    {"POLYGON", Role::Spatial, kEveryServer, kEveryServer, 1, 255},
    {"ST_AREA", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ASBINARY", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ASGEOJSON", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ASTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ASWKB", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ASWKT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_BOUNDARY", Role::Spatial, kMariaDb, kEveryServer},
    {"ST_BUFFER", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_CENTROID", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_COLLECT", Role::Spatial, kMySql, 0},
    {"ST_CONTAINS", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_CONVEXHULL", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_CROSSES", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_DIFFERENCE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_DIMENSION", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_DISJOINT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_DISTANCE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_DISTANCE_SPHERE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ENDPOINT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ENVELOPE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_EQUALS", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_EXTERIORRING", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_FRECHETDISTANCE", Role::Spatial, kMySql, kEveryServer},
    {"ST_GEOHASH", Role::Spatial, kMySql, kEveryServer},
    {"ST_GEOMCOLLFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_GEOMETRYFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_GEOMETRYN", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_GEOMETRYTYPE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_GEOMFROMGEOJSON", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_GEOMFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_GEOMFROMWKB", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_HAUSDORFFDISTANCE", Role::Spatial, kMySql, kEveryServer},
    {"ST_INTERIORRINGN", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_INTERSECTION", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_INTERSECTS", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ISCLOSED", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ISEMPTY", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ISSIMPLE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_ISVALID", Role::Spatial, kMySql, kEveryServer},
    {"ST_LATFROMGEOHASH", Role::Spatial, kMySql, kEveryServer},
    {"ST_LATITUDE", Role::Spatial, kMySql, kEveryServer},
    {"ST_LENGTH", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_LINEFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_LINEINTERPOLATEPOINT", Role::Spatial, kMySql, kEveryServer},
    {"ST_LINESTRINGFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_LONGFROMGEOHASH", Role::Spatial, kMySql, kEveryServer},
    {"ST_LONGITUDE", Role::Spatial, kMySql, kEveryServer},
    {"ST_MAKEENVELOPE", Role::Spatial, kMySql, kEveryServer},
    {"ST_MLINEFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_MPOINTFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_MPOLYFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_NUMGEOMETRIES", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_NUMINTERIORRINGS", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_NUMPOINTS", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_OVERLAPS", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_POINTFROMGEOHASH", Role::Spatial, kMySql, kEveryServer},
    {"ST_POINTFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_POINTFROMWKB", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_POINTN", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_POINTONSURFACE", Role::Spatial, kMariaDb, kEveryServer},
    {"ST_POLYFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_POLYGONFROMTEXT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_RELATE", Role::Spatial, kMariaDb, kEveryServer},
    {"ST_SIMPLIFY", Role::Spatial, kMySql, kEveryServer},
    {"ST_SRID", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_STARTPOINT", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_SWAPXY", Role::Spatial, kMySql, kEveryServer},
    {"ST_SYMDIFFERENCE", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_TOUCHES", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_TRANSFORM", Role::Spatial, kMySql, kEveryServer},
    {"ST_UNION", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_VALIDATE", Role::Spatial, kMySql, kEveryServer},
    {"ST_WITHIN", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_X", Role::Spatial, kEveryServer, kEveryServer},
    {"ST_Y", Role::Spatial, kEveryServer, kEveryServer},
    // Sequences (of the saved databases: the names' own judge sees to that).
    {"LASTVAL", Role::Sequence, kMariaDb, kEveryServer},
    {"NEXTVAL", Role::Sequence, kMariaDb, kEveryServer},
    {"SETVAL", Role::Sequence, kMariaDb, kEveryServer},
    // Values of the statement's own session, which audit triggers keep.
    {"CONNECTION_ID", Role::Session, kEveryServer, kEveryServer},
    {"CURRENT_ROLE", Role::Session, kEveryServer, kEveryServer},
    {"CURRENT_USER", Role::Session, kEveryServer, kEveryServer},
    {"DATABASE", Role::Session, kEveryServer, kEveryServer},
    {"FOUND_ROWS", Role::Session, kEveryServer, kEveryServer},
    {"LAST_INSERT_ID", Role::Session, kEveryServer, kEveryServer},
    {"ROW_COUNT", Role::Session, kEveryServer, kEveryServer},
    {"SCHEMA", Role::Session, kEveryServer, kEveryServer},
    {"SCHEMAS", Role::Session, kEveryServer, kEveryServer},
    {"SESSION_USER", Role::Session, kEveryServer, 0},
    {"SYSTEM_USER", Role::Session, kEveryServer, 0},
    {"SYS_GUID", Role::Session, kMariaDb, kEveryServer},
    {"USER", Role::Session, kEveryServer, kEveryServer},
    {"UUID", Role::Session, kEveryServer, kEveryServer},
    {"UUID_SHORT", Role::Session, kEveryServer, kEveryServer},
    // Refused: reads a file of the server's machine.
    {"LOAD_FILE", Role::ReadsFile, kEveryServer, kEveryServer},
    // Refused: reads the server's key file.
    {"DES_DECRYPT", Role::ReadsKeyFile, kMariaDb, kEveryServer},
    {"DES_ENCRYPT", Role::ReadsKeyFile, kMariaDb, kEveryServer},
    // Refused: holds the statement.
    {"BENCHMARK", Role::Waits, kEveryServer, kEveryServer},
    {"SLEEP", Role::Waits, kEveryServer, kEveryServer},
    // Refused: named locks every session shares.
    {"GET_LOCK", Role::Locks, kEveryServer, kEveryServer},
    {"IS_FREE_LOCK", Role::Locks, kEveryServer, kEveryServer},
    {"IS_USED_LOCK", Role::Locks, kEveryServer, kEveryServer},
    {"RELEASE_ALL_LOCKS", Role::Locks, kEveryServer, kEveryServer},
    {"RELEASE_LOCK", Role::Locks, kEveryServer, kEveryServer},
    // Refused: replication.
    {"BINLOG_GTID_POS", Role::Replication, kMariaDb, kEveryServer},
    {"MASTER_GTID_WAIT", Role::Replication, kMariaDb, kEveryServer},
    {"MASTER_POS_WAIT", Role::Replication, kEveryServer, kEveryServer},
    {"SOURCE_POS_WAIT", Role::Replication, kMySql, kEveryServer},
    {"WAIT_FOR_EXECUTED_GTID_SET", Role::Replication, kMySql, kEveryServer},
    {"WSREP_LAST_SEEN_GTID", Role::Replication, kMariaDb, kEveryServer},
    {"WSREP_LAST_WRITTEN_GTID", Role::Replication, kMariaDb, kEveryServer},
    {"WSREP_SYNC_WAIT_UPTO_GTID", Role::Replication, kMariaDb, kEveryServer},
    // Refused: the server's settings and build.
    {"ICU_VERSION", Role::Settings, kMySql, kEveryServer},
    {"VALIDATE_PASSWORD_STRENGTH", Role::Settings, kMySql, kEveryServer},
    {"VERSION", Role::Settings, kEveryServer, kEveryServer},
    // Refused: other sessions.
    {"PS_CURRENT_THREAD_ID", Role::OtherSessions, kMySql, kEveryServer},
    {"PS_THREAD_ID", Role::OtherSessions, kMySql, kEveryServer},
    // Refused: accounts.
    {"ROLES_GRAPHML", Role::Accounts, kMySql, kEveryServer},
};

using qualifiers::ShownPiece;

// Names a server set for a message. Exactly kMariaDb gives MariaDB, exactly kMySql gives MySQL,
// and any other value, both together included, gives both names. JudgeCall passes it a Name's
// servers and the target servers that Name lacks.
QString ServersText(unsigned servers)
{
    return servers == kMariaDb ? QStringLiteral("MariaDB")
           : servers == kMySql ? QStringLiteral("MySQL")
                               : QStringLiteral("MariaDB and MySQL");
}

// What a refused built-in does beyond the rows.
QString WhatItReaches(Role role)
{
    // Each refused role of kNames, from ReadsFile to Accounts, has its own phrase. JudgeCall puts
    // the phrase after "which", so a refused role added to Role needs a case here to give that
    // message its end.
    switch (role) {
    case Role::ReadsFile:
        return QStringLiteral("reads a file of the server's machine");
    case Role::ReadsKeyFile:
        return QStringLiteral("reads the server's key file");
    case Role::Waits:
        return QStringLiteral("holds the statement that runs it, and every one waiting on its rows");
    case Role::Locks:
        return QStringLiteral("takes, frees or looks at a named lock that every session of the server shares");
    case Role::Replication:
        return QStringLiteral("waits for or reads the server's replication");
    case Role::Settings:
        return QStringLiteral("reads the server's settings");
    case Role::OtherSessions:
        return QStringLiteral("reaches the server's other sessions");
    case Role::Accounts:
        return QStringLiteral("reads the server's accounts");
    // Made roles fall here; JudgeCall asks only after IsMade has said no.
    default:
        return {};
    }
}

// True when word is ASCII: a server takes no other word for a keyword or a built-in's name, where
// Qt's case rules would (U+017F folds to "s").
bool IsAscii(QStringView word)
{
    // std::all_of gives true for an empty word, so an empty name passes here and is then simply
    // not found in the table.
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Case-insensitive lookup: the hash keys are kNames' names as written, all in upper case, and the
// asked name is upper-cased before the lookup. A name with any non-ASCII character is never found,
// so JudgeCall reports it as none of the built-ins, not as the ASCII name Qt's case folding would
// make of it.
const Name* Find(QStringView name)
{
    if (!IsAscii(name))
        return nullptr;
    // Built on the first call; C++ runs this initializer once, even with several threads. The
    // pointers lead into the static list that Names() returns. Where kNames lists a name twice
    // (CHARACTER as Grammar and String, VALUE and VALUES as Grammar and Rows), QHash::insert keeps
    // the later entry, so Find gives the String or Rows one.
    static const QHash<QString, const Name*> byName = [] {
        QHash<QString, const Name*> names;
        for (const Name& n : Names())
            names.insert(QLatin1String(n.name), &n);
        return names;
    }();
    // An unlisted name gives nullptr, which JudgeCall turns into the reason that names none of the
    // built-ins this save makes.
    return byName.value(name.toString().toUpper(), nullptr);
}

// The calls and server variables of a text in one mode and reading, on its tokens.
class Calls {
  public:
    // servers is the set of target servers as bits. Every call must be a built-in of each of them,
    // and is checked against each Name's servers and spaced fields.
    Calls(QStringView text, const sqllex::Characters& characters, sqllex::Mode mode, const sqllex::Reading& reading,
          unsigned servers)
        : m_text(text), m_servers(servers)
    {
        // The whole text is lexed up front. Every token before End is kept in order, and every
        // index the methods below use is a position in m_tokens, not in the text.
        sqllex::Lexer lexer(text, characters, mode, reading);
        for (Token t = lexer.Next(); t.kind != Token::End; t = lexer.Next()) {
            // A Broken token stops lexing at once. m_tokens stays partial and m_closing stays
            // empty, so Why returns on m_broken before any other method reads them.
            if (t.kind == Token::Broken) {
                m_broken = true;
                return;
            }
            m_tokens.append(t);
        }
        // Each "(" with its ")": the shape of a call's arguments and of a CTE's columns.
        QList<qsizetype> open;
        // Every entry starts at -1. A "(" that never closes keeps -1, which JudgeCall reports;
        // every token that is no "(" keeps -1 as well.
        m_closing.fill(-1, m_tokens.size());
        // A stack of open "(" indices: each ")" closes the latest open one, and a ")" with nothing
        // open is skipped. For f(a, (b)) the inner "(" at 4 pairs with the ")" at 6, and the outer
        // one at 1 pairs with the ")" at 7.
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (IsSymbol(i, '('))
                open.append(i);
            else if (IsSymbol(i, ')') && !open.isEmpty())
                m_closing[open.takeLast()] = i;
        }
    }

    // Why the text reaches beyond the rows; empty when it does not.
    QString Why() const
    {
        // The broken case comes first because a stopped lexer leaves tokens and pairs that do not
        // cover the whole text.
        if (m_broken)
            return QStringLiteral("its text does not lex alike for every reader");
        // Tokens are judged left to right, and the first reason found is the one returned. In
        // "SELECT @@port, SLEEP(1)" the server variable is reported and SLEEP is never judged.
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (const QString variable = ServerVariable(i); !variable.isEmpty())
                return QStringLiteral("it reads %1, a setting of the server").arg(variable);
            // Only a name whose next token is "(" is a candidate call. Whether the text holds a
            // gap between them is JudgeCall's test, made on their text positions.
            if (IsName(i) && IsSymbol(i + 1, '('))
                if (const QString why = JudgeCall(i); !why.isEmpty())
                    return why;
        }
        return {};
    }

  private:
    // The token's characters in the text, from its start up to its end, not including the end.
    QStringView TextOf(qsizetype i) const { return m_text.mid(m_tokens[i].start, m_tokens[i].end - m_tokens[i].start); }

    // An index out of range gives false, so callers may test i - 1 or i + 2 at the ends of the
    // list without a check of their own. Only a one-character Symbol token can match.
    bool IsSymbol(qsizetype i, char symbol) const
    {
        return i >= 0 && i < m_tokens.size() && m_tokens[i].kind == Token::Symbol &&
               m_tokens[i].end - m_tokens[i].start == 1 && m_text[m_tokens[i].start] == QLatin1Char(symbol);
    }

    // A word the grammar can take as a keyword: no part of a qualified name.
    bool IsKeyword(qsizetype i, std::initializer_list<const char*> words) const
    {
        // A word with a qualifier dot on either side is part of a name, such as db.from or
        // t.select, and so no keyword; a range's ".." gives no such dot.
        if (i < 0 || i >= m_tokens.size() || m_tokens[i].kind != Token::Word || IsQualifierDot(i - 1) ||
            IsQualifierDot(i + 1))
            return false;
        // A non-ASCII word matches none of the words, for the reason IsAscii gives: the comparison
        // below uses Qt's case rules.
        const QStringView word = TextOf(i);
        if (!IsAscii(word))
            return false;
        for (const char* w : words)
            if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // A "." that joins the parts of a qualified name: not one of the two of a range (FOR i IN 1..n).
    bool IsQualifierDot(qsizetype i) const
    {
        // In "1..n" each dot has a dot beside it, so neither is a qualifier dot; in "db.t" the
        // single dot is one. Because IsSymbol bounds-checks, a dot at either end of the list
        // counts when its one neighbour is no dot.
        return IsSymbol(i, '.') && !IsSymbol(i - 1, '.') && !IsSymbol(i + 1, '.');
    }

    bool IsName(qsizetype i) const
    {
        // Word is an unquoted name, and Identifier is the kind JudgeCall treats as a name in
        // quotes; either can stand before "(" as a call.
        return i >= 0 && i < m_tokens.size() &&
               (m_tokens[i].kind == Token::Word || m_tokens[i].kind == Token::Identifier);
    }

    // A number, or a name beginning with a digit (12e, 0x1G): either way an operand's end.
    bool IsNumberWord(qsizetype i) const
    {
        // Reads m_tokens[i] with no bounds check: the one caller passes i - 1 only when i > 0.
        return m_tokens[i].kind == Token::Number ||
               (m_tokens[i].kind == Token::Word && m_text[m_tokens[i].start].isDigit());
    }

    // "@@name", "@@global.name", "@@`name`": what the server reads as a server variable; empty
    // where token i begins none.
    QString ServerVariable(qsizetype i) const
    {
        const Token& t = m_tokens[i];
        // Either a Variable token whose text begins "@@", or a lone "@" symbol whose next
        // character in the text is another "@". A user variable such as @x has no second "@" and
        // is no server variable. The t.start + 1 test keeps the read inside the text.
        const bool variable = (t.kind == Token::Variable || IsSymbol(i, '@')) && t.start + 1 < m_text.size() &&
                              m_text[t.start + 1] == QLatin1Char('@');
        if (!variable)
            return {};
        // The name follows: in the token, or as the tokens after "@" "@".
        qsizetype end = t.end;
        // At most the four tokens after i are taken, each an "@", a "." or a name, and the first
        // token of another kind stops the walk. For "@" "@" "global" "." "port" the end reaches
        // port's end, so the whole "@@global.port" is shown.
        for (qsizetype j = i + 1;
             j < m_tokens.size() && (IsSymbol(j, '@') || IsSymbol(j, '.') || IsName(j)) && j <= i + 4; ++j)
            end = m_tokens[j].end;
        return ShownPiece(m_text, t.start, end);
    }

    // True where the name at i, before "(", is a table's whose columns follow: INSERT [INTO] t (...),
    // REPLACE [INTO] db.t (...).
    bool IsInsertedTable(qsizetype i) const
    {
        // Walks back over each name and its qualifier dot, so for db.t (a) first lands on db, and
        // the keywords are looked for before the whole name.
        qsizetype first = i;
        while (first >= 2 && IsQualifierDot(first - 1) && IsName(first - 2))
            first -= 2;
        // Any INTO just before the name counts, whatever statement it belongs to.
        if (IsKeyword(first - 1, {"INTO"}))
            return true;
        // Without INTO, the modifiers an INSERT or REPLACE may carry are stepped over. For INSERT
        // LOW_PRIORITY IGNORE t (a), k moves from IGNORE to LOW_PRIORITY and stops on INSERT.
        qsizetype k = first - 1;
        while (IsKeyword(k, {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE"}))
            --k;
        return IsKeyword(k, {"INSERT", "REPLACE"});
    }

    // True where the token at i stands in a query's list of tables: the nearest word before it at
    // its level of parentheses that opens a list is FROM or JOIN, not one that begins
    // expressions.
    bool InTableList(qsizetype i) const
    {
        // Walks back from i and stops at the first token that decides: the "(" or ";" that opens
        // its level, a query's FROM or JOIN, or a word that begins expressions. Reaching the start
        // of the text without one gives false.
        for (qsizetype j = i - 1; j >= 0; --j) {
            // A ")" closes a group at this level. The inner loop walks back to its "(", and the
            // outer loop's --j then steps past that "(". So for FROM (SELECT 1) d,
            // JSON_TABLE(...), the walk back from JSON_TABLE passes "," and d, jumps the group,
            // and meets FROM.
            if (IsSymbol(j, ')')) {
                // Over the parentheses to their "(".
                qsizetype depth = 0;
                for (; j >= 0; --j) {
                    depth += IsSymbol(j, ')') ? 1 : IsSymbol(j, '(') ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                continue;
            }
            // A "(" met here is the one that opens the level i stands at, and a ";" ends the
            // statement before; no FROM or JOIN of this level lies behind either.
            if (IsSymbol(j, '(') || IsSymbol(j, ';'))
                return false;
            if (IsKeyword(j, {"FROM", "JOIN", "STRAIGHT_JOIN"}))
                // EXTRACT(YEAR FROM x), TRIM('a' FROM x): a FROM inside a call's parentheses
                // reads an expression; one of a query stands at its level or in a subquery's.
                return j == 0 || !IsInCallArguments(j);
            // Met first at the token's level, any of these puts the token in an expression or a
            // clause other than the table list, as in SELECT JSON_TABLE(...) or WHERE x = f(...).
            if (IsKeyword(j, {"SELECT", "WHERE", "ON",   "USING", "SET",    "HAVING", "BY",     "VALUES",
                              "VALUE",  "WHEN",  "THEN", "ELSE",  "RETURN", "DO",     "INTO",   "LIMIT",
                              "AND",    "OR",    "XOR",  "NOT",   "IF",     "CASE",   "WINDOW", "UNION"}))
                return false;
        }
        return false;
    }

    // True where the token at i stands inside a call's parentheses: ones a name opens, which hold
    // no query (not FROM (a JOIN b), nor (SELECT ...)).
    bool IsInCallArguments(qsizetype i) const
    {
        // depth counts ")" up and "(" down while walking back, so it first drops below zero at the
        // "(" that encloses i. For EXTRACT(YEAR FROM x), the walk back from FROM passes YEAR and
        // reaches that "(" with EXTRACT before it, so FROM stands in a call's arguments.
        qsizetype depth = 0;
        for (qsizetype j = i - 1; j >= 0; --j) {
            depth += IsSymbol(j, ')') ? 1 : IsSymbol(j, '(') ? -1 : 0;
            // The enclosing group is a call's only when a name comes before its "(". That name may
            // not be FROM or JOIN, which open a table list in parentheses, and the group may not
            // begin with SELECT or WITH, a subquery. A token at the top level, with no enclosing
            // "(", gives false.
            if (depth < 0)
                return IsName(j - 1) && !IsKeyword(j - 1, {"FROM", "JOIN", "STRAIGHT_JOIN"}) &&
                       !IsKeyword(j + 1, {"SELECT", "WITH"});
        }
        return false;
    }

    // True where the name at i before "(" is no call, whatever its name: the grammar takes it for
    // something else there, or a server refuses the text as a call.
    bool IsNoCall(qsizetype i) const
    {
        // The caller has checked that the token at open is "(". close is -1 when that "(" has no
        // ")", and the close > 0 tests below keep that value from being used as an index.
        const qsizetype open = i + 1;
        const qsizetype close = m_closing[open];
        // A query in the parentheses: a call's argument is never one (x IN (SELECT ...), EXISTS
        // (WITH ...), LATERAL (SELECT ...)).
        if (IsKeyword(open + 1, {"SELECT", "WITH"}))
            return true;
        // A CTE's columns: name (a, b) AS (...); a call is never followed by AS (.
        if (close > 0 && IsKeyword(close + 1, {"AS"}) && IsSymbol(close + 2, '('))
            return true;
        // A table's column list after INSERT or REPLACE: INSERT INTO LOG (a) must not be judged as
        // a call of the LOG built-in.
        if (IsInsertedTable(i))
            return true;
        // From here on a qualified name is taken for a call. Returning here keeps db.IN(...) from
        // being excused as the keyword IN by the Grammar test at the end, and leaves JudgeCall to
        // report it as a stored function.
        if (IsQualifierDot(i - 1))
            return false;
        // JSON_TABLE in a table list is the table function on either server (no other name is
        // taken there: FROM f(1) is refused).
        if (InTableList(i) && TextOf(i).compare(QLatin1String("JSON_TABLE"), Qt::CaseInsensitive) == 0)
            return true;
        // A cursor's parameters and arguments: CURSOR c (p INT) IS ..., FOR r IN c (1) LOOP.
        if (IsKeyword(i - 1, {"CURSOR"}) ||
            (IsKeyword(i - 1, {"IN"}) && close > 0 && IsKeyword(close + 1, {"LOOP", "DO"})))
            return true;
        // The first word of a statement: its kind, which the statements' own judge sees to.
        if (i == 0 || IsSymbol(i - 1, ';') || IsKeyword(i - 1, {"BEGIN"}))
            return true;
        // After an operand's end nothing the grammar reads is a call: (a) MOD (b), MATCH (c)
        // AGAINST (...), f() OVER (...), (SELECT ...) d (a, b), '$' COLUMNS (...), 'a' LIKE ('b').
        if (i > 0) {
            // before is the token just ahead of the name. Each kind listed ends an operand, so the
            // name and its "(" follow a finished value and cannot begin a call. A user variable
            // counts; a Variable that begins "@@" is left out of the kinds listed.
            const Token& before = m_tokens[i - 1];
            if (IsSymbol(i - 1, ')') || before.kind == Token::String || before.kind == Token::Identifier ||
                (before.kind == Token::Variable && !TextOf(i - 1).startsWith(QLatin1String("@@"))) ||
                IsNumberWord(i - 1))
                return true;
        }
        // An alias or a type: CAST(x AS CHAR(10)), (SELECT ...) AS d (a); a cursor's arguments;
        // the JSON operator MEMBER OF (...).
        if (IsKeyword(i - 1, {"AS", "OPEN"}) || (IsKeyword(i - 1, {"OF"}) && IsKeyword(i - 2, {"MEMBER"})))
            return true;
        // A name in quotes is never a grammar word, so it is judged as a call, and JudgeCall
        // reports it as a function named in quotes.
        if (m_tokens[i].kind != Token::Word)
            return false;
        // Only a Grammar entry whose servers include every target server excuses the name. With
        // MySQL among the targets, VARCHAR2 (listed for kMariaDb only) is not excused, and
        // JudgeCall says only MariaDB reads it as a word of its grammar. CHARACTER is found as its
        // String entry (see Find), so CHARACTER ( is judged as a call.
        const Name* known = Find(TextOf(i));
        return known && known->role == Role::Grammar && (known->servers & m_servers) == m_servers;
    }

    // The number of arguments of the call whose "(" is at open, which has its ")".
    int Arguments(qsizetype open) const
    {
        // Counts the commas at the top level of the call, jumping over each nested group that has
        // its own ")". So f(a, g(b, c), d) has 3 arguments and f() has 0. JudgeCall calls this
        // only after it has seen that open has its ")".
        const qsizetype close = m_closing[open];
        if (close == open + 1)
            return 0;
        int count = 1;
        for (qsizetype j = open + 1; j < close; ++j) {
            // A nested "(" with no ")" keeps -1, so it is not jumped over, and the commas after it
            // are counted at this level.
            if (IsSymbol(j, '(') && m_closing[j] > j)
                j = m_closing[j];
            else if (IsSymbol(j, ','))
                ++count;
        }
        return count;
    }

    // Why the name at i, before "(", reaches beyond the rows; empty where it is no call or a call
    // the save makes.
    QString JudgeCall(qsizetype i) const
    {
        // The checks run in a fixed order, and the first that applies gives the reason: no call,
        // an unpaired "(", a stored function, a quoted name, an unknown name, missing servers, a
        // gap before "(", the argument count, and last a refused role. MEDIAN (x) with MySQL among
        // the targets is reported as MariaDB's alone, not for its gap.
        if (IsNoCall(i))
            return {};
        // Comes before Arguments, which needs the ")" to count up to.
        if (m_closing[i + 1] < 0)
            return QStringLiteral("its parentheses do not pair up for every reader of it");
        // Only a qualified name that IsNoCall let through gets here. The walk back reaches the
        // name's first part, so db.f is shown whole.
        if (IsQualifierDot(i - 1)) {
            qsizetype first = i;
            while (first >= 2 && IsQualifierDot(first - 1) && IsName(first - 2))
                first -= 2;
            return QStringLiteral("it calls %1(), a stored function, which this save does not make")
                .arg(ShownPiece(m_text, m_tokens[first].start, m_tokens[i].end));
        }
        const QString shown = ShownPiece(m_text, m_tokens[i].start, m_tokens[i].end);
        // Only an unquoted Word can be a built-in, so every other name kind stops here.
        if (m_tokens[i].kind != Token::Word)
            return QStringLiteral(
                       "it calls %1(), a function named in quotes, which a server may take for one someone made")
                .arg(shown);
        const Name* known = Find(TextOf(i));
        const QString someone = QStringLiteral("a function someone made on the server would run in its place");
        // A Word that kNames does not list at all.
        if (!known)
            return QStringLiteral("it calls %1(), which is none of the built-in functions this save makes (those that "
                                  "compute a value "
                                  "from their arguments and the rows): %2")
                .arg(shown, someone);
        // Every target server must know the name. BIN_TO_UUID, listed for kMySql only, is refused
        // when MariaDB is among the targets, and the message names, through ServersText, the
        // servers that know the name and the targets that lack it.
        if ((known->servers & m_servers) != m_servers)
            return QStringLiteral("it calls %1(), which only %2 %3: on %4 %5")
                .arg(shown, ServersText(known->servers),
                     known->role == Role::Grammar ? QStringLiteral("reads as a word of its grammar")
                                                  : QStringLiteral("has as a built-in"),
                     ServersText(m_servers & ~known->servers), someone);
        // spaced holds the servers that take the built-in with a gap between the name and "("; a
        // gap shows as token positions that do not touch. NOW is listed with 0, so NOW() passes
        // and NOW () is refused on any target.
        if ((known->spaced & m_servers) != m_servers && m_tokens[i + 1].start != m_tokens[i].end)
            return QStringLiteral(
                       "it calls %1 with a blank or comment before its \"(\", which a server takes for a function "
                       "someone made, not the built-in")
                .arg(shown);
        // fewestArguments and mostArguments bound the count. POINT is listed with 2 and 2, so
        // POINT(1) and POINT(1, 2, 3) are refused while POINT(1, 2) passes.
        const int arguments = Arguments(i + 1);
        if (arguments < known->fewestArguments || arguments > known->mostArguments)
            return QStringLiteral(
                       "it calls %1() with %2 argument(s), which a server takes for a function someone made, not the "
                       "built-in")
                .arg(shown)
                .arg(arguments);
        // A known built-in that passes every check above gives no reason when its role is one the
        // save makes; a refused role gives what it reaches.
        if (!IsMade(known->role))
            return QStringLiteral("it calls %1(), which %2").arg(shown, WhatItReaches(known->role));
        return {};
    }

    QStringView m_text;
    // Target servers as bits, tested against each Name's servers and spaced fields.
    unsigned m_servers;
    // Every token of the text up to End, or up to the first Broken one.
    QList<Token> m_tokens;
    QList<qsizetype> m_closing; // for each "(", the index of its ")"; -1 elsewhere
    // Set by the constructor when the lexer met a Broken token; Why then gives that reason alone.
    bool m_broken = false;
};

} // namespace

// The table as a list, built once from kNames on the first call. Find keeps pointers into this
// const static, so they stay valid for as long as the program runs.
const QList<Name>& Names()
{
    static const QList<Name> names(std::begin(kNames), std::end(kNames));
    return names;
}

bool IsMade(Role role)
{
    // Every Role value ordered before ReadsFile counts as made, so where a role is declared in
    // Role decides whether the save makes it or refuses it.
    return role < Role::ReadsFile;
}

// Returns the first reason found, or empty. The text is judged under every reading and every mode,
// and a reason from any one of them refuses it.
QString WhyBeyondRows(QStringView text, const sqllex::Characters& characters, sqllex::Mode mode, unsigned servers,
                      qualifiers::TextKind kind)
{
    // Each reading is one way a reader may take the text's executable comments. An empty list is
    // answered as a text with too many of them, by the count kMaxExecutableComments.
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(text);
    if (readings.isEmpty())
        return QStringLiteral("its text holds more than %1 executable comments").arg(sqllex::kMaxExecutableComments);
    const QString statement = text.toString();
    // WhyServersOwnDatabase is asked first, on the whole text under each mode of kEveryMode, so
    // its reason comes ahead of any reason about calls.
    for (const sqllex::Mode& each : sqllex::kEveryMode)
        if (const QString own = qualifiers::WhyServersOwnDatabase(statement, characters, each, kind); !own.isEmpty())
            return own;
    // Every reading is lexed under every mode, each into a Calls of its own. Readings r1 and r2
    // with modes m1 and m2 give four lexings, in the order r1 m1, r1 m2, r2 m1, r2 m2.
    for (const sqllex::Reading& reading : readings)
        for (const sqllex::Mode& each : sqllex::kEveryMode) {
            // Only the oracle flag is taken from the caller's mode; every other part of the mode
            // comes from kEveryMode.
            sqllex::Mode grammar = each;
            grammar.oracle = mode.oracle;
            if (const QString why = Calls(text, characters, grammar, reading, servers).Why(); !why.isEmpty())
                return why;
        }
    // No reading or mode gave a reason about the schema, a server variable, a call or the lexing.
    return {};
}

} // namespace bodyfunctions

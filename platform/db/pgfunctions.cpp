/*
 * Composes the SQL text that sets up a PostgreSQL schema for the engine; nothing here sends it to
 * a server. The fixed part comes first, with the domain, the collation, the count tables, the
 * parser of stored dates and the conversion functions. Date-part overloads made from one template
 * follow, and a comment on the date parser that carries the script's version closes the text. The
 * order matters, because the template's bodies call functions of the fixed part and the server by
 * default checks a SQL function's body when it is created. The statements are written to be
 * repeated: they replace functions, and create tables, indexes and types only where none exist.
 */
#include "db/pgfunctions.h"

#include "db/sqltext.h"

namespace platform::db {

namespace {

// Types and helpers. parse_stored_datetime reads the stored text forms as the
// local engine does: 'yyyy-MM-dd', then optionally ' ' or 'T' and HH:mm,
// HH:mm:ss or HH:mm:ss.z (one to three digits). It is PL/pgSQL so that the
// planner never folds make_timestamp on an invalid constant.
const char* const kBase = R"SQL(
DO $do$ BEGIN
  IF to_regtype('logical') IS NULL THEN CREATE DOMAIN logical AS smallint; END IF;
END $do$;
CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);

-- The change counts of the tables whose reads a connection keeps (see
-- PgEngine::keepReadsOf): the trigger layer_changes of such a table adds one
-- in the writing transaction, so a count is seen with the rows it counts.
CREATE TABLE IF NOT EXISTS layer_table_changes (tablename text PRIMARY KEY, changes bigint NOT NULL);
CREATE OR REPLACE FUNCTION layer_note_table_change() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  EXECUTE format('INSERT INTO %I.layer_table_changes AS c (tablename, changes) VALUES ($1, 1) '
                 'ON CONFLICT (tablename) DO UPDATE SET changes = c.changes + 1', TG_TABLE_SCHEMA)
    USING TG_TABLE_NAME;
  RETURN NULL;
END $f$;

-- The counts of rows by stretches of a column's values that triggers of the
-- counted tables keep (see PgEngine::keptValueCounts): rows of changes added in
-- the writing transactions and summed up every 256th counted write, and the
-- columns counted.
CREATE TABLE IF NOT EXISTS layer_value_counts (tablename text COLLATE "C" NOT NULL, columnname text COLLATE "C" NOT NULL,
  start_number bigint, start_text text COLLATE "C", rows bigint NOT NULL, rows_at_start bigint NOT NULL);
CREATE INDEX IF NOT EXISTS layer_value_counts_of ON layer_value_counts (tablename, columnname);
CREATE TABLE IF NOT EXISTS layer_value_counted (tablename text COLLATE "C", columnname text COLLATE "C",
  kind text NOT NULL, PRIMARY KEY (tablename, columnname));
CREATE SEQUENCE IF NOT EXISTS layer_value_counts_writes;

CREATE OR REPLACE FUNCTION parse_stored_datetime(s text) RETURNS timestamp(3)
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  m text[] := regexp_match(s, '^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]{1,3}))?)?)?$');
  y int; mo int; d int; h int; mi int; sec int; dim int;
BEGIN
  IF m IS NULL THEN RETURN NULL; END IF;
  y := m[1]::int; mo := m[2]::int; d := m[3]::int;
  h := coalesce(m[4]::int, 0); mi := coalesce(m[5]::int, 0); sec := coalesce(m[6]::int, 0);
  IF y < 1 OR mo < 1 OR mo > 12 OR h > 23 OR mi > 59 OR sec > 59 THEN RETURN NULL; END IF;
  dim := CASE WHEN mo = 2 THEN CASE WHEN (y % 4 = 0 AND y % 100 <> 0) OR y % 400 = 0 THEN 29 ELSE 28 END
              WHEN mo IN (4, 6, 9, 11) THEN 30 ELSE 31 END;
  IF d < 1 OR d > dim THEN RETURN NULL; END IF;
  RETURN make_timestamp(y, mo, d, h, mi, sec + coalesce(('0.' || m[7])::numeric, 0));
END $f$;

-- The text of a real: the shortest digits that read back to the same value,
-- without an exponent from 1e-7 up to 1e21.
CREATE OR REPLACE FUNCTION real_text(v double precision) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE SET extra_float_digits = 1 AS $f$
  SELECT CASE WHEN v = 0 OR (abs(v) >= 1e-7 AND abs(v) < 1e21) THEN (v::text)::numeric::text ELSE v::text END $f$;

-- A real written as text (blanks around it allowed), or NULL.
CREATE OR REPLACE FUNCTION text_real(s text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE t text := btrim(s, E' \t\n\r\f\v'); n numeric;
BEGIN
  IF t !~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]{1,5})?$' THEN RETURN NULL; END IF;
  n := t::numeric;
  IF abs(n) > 1.7976931348623157e308 THEN RETURN NULL; END IF;
  IF abs(n) < 2.2250738585072014e-308 THEN RETURN 0; END IF;
  RETURN n::double precision;
END $f$;

-- A real truncated to an integer, or NULL outside the 64-bit range.
CREATE OR REPLACE FUNCTION real_integer(v double precision) RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT CASE WHEN v >= -9223372036854775808.0 AND v < 9223372036854775808.0 THEN trunc(v)::bigint END $f$;

CREATE OR REPLACE FUNCTION year(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT extract(year FROM $1)::integer $f$;
CREATE OR REPLACE FUNCTION month(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT extract(month FROM $1)::integer $f$;
CREATE OR REPLACE FUNCTION dayofmonth(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT extract(day FROM $1)::integer $f$;
CREATE OR REPLACE FUNCTION quarter(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT extract(quarter FROM $1)::integer $f$;
-- Week 1 holds 1 January; weeks begin on Sunday.
CREATE OR REPLACE FUNCTION week(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT (extract(doy FROM $1)::integer - 1 + extract(dow FROM date_trunc('year', $1))::integer) / 7 + 1 $f$;

CREATE OR REPLACE FUNCTION upper(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT pg_catalog.upper($1 COLLATE "und-x-icu") $f$;
CREATE OR REPLACE FUNCTION lower(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT pg_catalog.lower($1 COLLATE "und-x-icu") $f$;
CREATE OR REPLACE FUNCTION upper(anyelement) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT upper($1::text) $f$;
CREATE OR REPLACE FUNCTION lower(anyelement) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT lower($1::text) $f$;

CREATE OR REPLACE FUNCTION convert_sql_char(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1 $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(bigint) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1::text $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(boolean) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1::integer::text $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(double precision) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT real_text($1) $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(numeric) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT real_text($1::double precision) $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(date) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT to_char($1, 'YYYY-MM-DD') $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(timestamp) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT to_char($1, 'YYYY-MM-DD HH24:MI:SS.MS') $f$;
CREATE OR REPLACE FUNCTION convert_sql_char(anyelement) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1::text $f$;

CREATE OR REPLACE FUNCTION convert_sql_integer(text) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT CASE WHEN btrim($1, E' \t\n\r\f\v') ~ '^[+-]?[0-9]{1,19}$'
                   AND btrim($1, E' \t\n\r\f\v')::numeric BETWEEN -9223372036854775808 AND 9223372036854775807
              THEN btrim($1, E' \t\n\r\f\v')::bigint
              ELSE real_integer(text_real($1)) END $f$;
CREATE OR REPLACE FUNCTION convert_sql_integer(bigint) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1 $f$;
CREATE OR REPLACE FUNCTION convert_sql_integer(boolean) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1::integer::bigint $f$;
CREATE OR REPLACE FUNCTION convert_sql_integer(double precision) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT real_integer($1) $f$;
CREATE OR REPLACE FUNCTION convert_sql_integer(numeric) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT real_integer($1::double precision) $f$;
CREATE OR REPLACE FUNCTION convert_sql_integer(anyelement) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT convert_sql_integer($1::text) $f$;

CREATE OR REPLACE FUNCTION convert_sql_double(text) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT text_real($1) $f$;
CREATE OR REPLACE FUNCTION convert_sql_double(double precision) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1 $f$;
CREATE OR REPLACE FUNCTION convert_sql_double(numeric) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1::double precision $f$;
CREATE OR REPLACE FUNCTION convert_sql_double(boolean) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT $1::integer::double precision $f$;
CREATE OR REPLACE FUNCTION convert_sql_double(anyelement) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT text_real($1::text) $f$;

CREATE OR REPLACE FUNCTION convert_sql_date(timestamp) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT to_char($1, 'YYYY-MM-DD') $f$;
CREATE OR REPLACE FUNCTION convert_sql_date(date) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT to_char($1, 'YYYY-MM-DD') $f$;
CREATE OR REPLACE FUNCTION convert_sql_date(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT convert_sql_date(parse_stored_datetime($1)) $f$;
CREATE OR REPLACE FUNCTION convert_sql_date(anyelement) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT convert_sql_date($1::text) $f$;

CREATE OR REPLACE FUNCTION convert_sql_timestamp(timestamp) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT to_char($1, 'YYYY-MM-DD HH24:MI:SS.MS') $f$;
CREATE OR REPLACE FUNCTION convert_sql_timestamp(date) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT convert_sql_timestamp($1::timestamp) $f$;
CREATE OR REPLACE FUNCTION convert_sql_timestamp(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT convert_sql_timestamp(parse_stored_datetime($1)) $f$;
CREATE OR REPLACE FUNCTION convert_sql_timestamp(anyelement) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
  $f$ SELECT convert_sql_timestamp($1::text) $f$;

-- CONVERT with its type given as a value.
CREATE OR REPLACE FUNCTION convert(value anycompatible, type text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
BEGIN
  CASE upper(type)
    WHEN 'SQL_CHAR', 'SQL_VARCHAR' THEN RETURN convert_sql_char(value);
    WHEN 'SQL_INTEGER' THEN RETURN convert_sql_integer(value)::text;
    WHEN 'SQL_DOUBLE', 'SQL_NUMERIC' THEN RETURN real_text(convert_sql_double(value));
    WHEN 'SQL_DATE' THEN RETURN convert_sql_date(value);
    WHEN 'SQL_TIMESTAMP' THEN RETURN convert_sql_timestamp(value);
    ELSE RAISE EXCEPTION 'CONVERT: unknown type ''%''', type;
  END CASE;
END $f$;
)SQL";

// The date parts for dates, stored text and any other value (read as text).
QString datePartOverloads()
{
    // Gathers three overloads for each of the five names. The timestamp version, which does the
    // computing, is not made here: it stands in the fixed part, and these overloads only bring
    // their argument to that form.
    QString sql;
    // A name added here needs its own version for timestamp in kBase first. Without it the body of
    // the date overload finds no function to call, and the server refuses the statement, which
    // stops the script there.
    for (const char* part : {"year", "month", "dayofmonth", "quarter", "week"}) {
        // The name goes unquoted into the SQL, as the function created and as the function called
        // in its body, so it has to be a plain lower-case identifier.
        const QString f = QString::fromLatin1(part);
        // The three go in the order in which they lean on each other: the text overload needs
        // parse_stored_datetime, and the anyelement one calls the text overload, so it comes last.
        // A text such as '2024-01-07' is parsed to a timestamp, and week then gives (7 - 1 + 1) /
        // 7 + 1 = 2, as that year began on a Monday (dow 1). An integer 20240107 becomes the text
        // '20240107', which does not match the stored form, so the parser gives NULL and the
        // strict timestamp version passes it on. The one arg call fills each %1; the $1 parameters
        // are not markers to QString.
        sql += QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1(date) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS\n"
                   "  $f$ SELECT %1($1::timestamp) $f$;\n"
                   "CREATE OR REPLACE FUNCTION %1(text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS\n"
                   "  $f$ SELECT %1(parse_stored_datetime($1)) $f$;\n"
                   "CREATE OR REPLACE FUNCTION %1(anyelement) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS\n"
                   "  $f$ SELECT %1($1::text) $f$;\n")
                   .arg(f);
    }
    // Each statement ends with a semicolon and a line break, so the caller can put the next
    // statement straight after this text.
    return sql;
}

} // namespace

// The version is stamped by the last statement, so a run that stops at an error before it does not
// mark the database as up to date. A change to the SQL above needs a new kPgFunctionsVersion too,
// or databases that carry the present one keep their old functions. Running the script again
// leaves existing tables and their rows as they are: a changed column in a CREATE TABLE IF NOT
// EXISTS does not reach a database that has the table. CREATE OR REPLACE likewise cannot change
// the return type of an existing function; that takes a DROP first.
QString pgFunctionsScript()
{
    return QString::fromUtf8(kBase) + datePartOverloads() +
           QStringLiteral("COMMENT ON FUNCTION parse_stored_datetime(text) IS %1;\n")
               .arg(quoteSqlString(QString::fromLatin1(kPgFunctionsVersion)));
}

} // namespace platform::db

/*
 * Tests TIBSQLParser. It splits a script into statements at the current terminator, ignoring
 * terminators inside strings, quoted names, q-strings and comments. Each piece is classed as plain
 * SQL, a script setting, transaction control, an ignored command or an error. parseAll calls
 * NextStatement until it returns false and flattens each piece with describe, so a table row reads
 * like the script it checks. Parse is checked through the OnError signal it emits for each refused
 * piece.
 */
#include "dbclient/ibsqlparser.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// One parsed piece as "KIND@line:text", so that a table row reads like the
// script it checks.
QString describe(const TIBParsedStatement &s)
{
    using Kind = TIBParsedStatement::Kind;
    QString kind;
    // Each label shows only the field that matters to its kind: the terminator for SetTerm, the on
    // flag for SetAutoDDL, the dialect, and the retaining flag for Commit and Rollback.
    switch (s.kind) {
    case Kind::Sql:
        kind = u"SQL"_s;
        break;
    case Kind::SetTerm:
        kind = u"TERM(%1)"_s.arg(s.argument);
        break;
    case Kind::SetAutoDDL:
        kind = s.on ? u"AUTODDL(ON)"_s : u"AUTODDL(OFF)"_s;
        break;
    case Kind::SetDialect:
        kind = u"DIALECT(%1)"_s.arg(s.dialect);
        break;
    case Kind::Commit:
        kind = s.retaining ? u"COMMIT_RETAIN"_s : u"COMMIT"_s;
        break;
    case Kind::Rollback:
        kind = s.retaining ? u"ROLLBACK_RETAIN"_s : u"ROLLBACK"_s;
        break;
    case Kind::Ignored:
        kind = u"IGNORED"_s;
        break;
    case Kind::Error:
        kind = u"ERROR"_s;
        break;
    }
    // line is the line on which the piece's text begins, and text is the statement without its
    // terminator.
    return u"%1@%2:%3"_s.arg(kind).arg(s.line).arg(s.text);
}

QStringList parseAll(const QString &script, QStringList *errors = nullptr)
{
    TIBSQLParser parser;
    parser.SetScript(script);
    QStringList result;
    TIBParsedStatement statement;
    while (parser.NextStatement(statement)) {
        result.append(describe(statement));
        // Error texts are collected only when the caller passes a list, and the loop keeps going
        // after an error.
        if (errors && statement.kind == TIBParsedStatement::Kind::Error)
            errors->append(statement.error);
    }
    return result;
}

} // namespace

class TestIBSQLParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splits_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("statements and their lines")
            << u"select 1 from t;\n\n  select 2\n  from u;"_s
            << QStringList{u"SQL@1:select 1 from t"_s, u"SQL@3:select 2\n  from u"_s};
        QTest::newRow("last statement without terminator")
            << u"delete from a;\ndelete from b\n"_s
            << QStringList{u"SQL@1:delete from a"_s, u"SQL@2:delete from b"_s};
        QTest::newRow("empty and comment-only pieces are skipped")
            << u";;\n-- only a comment\n;\n/* block */;\n  ;\nselect 1;\n-- trailing"_s
            << QStringList{u"SQL@6:select 1"_s};
        QTest::newRow("leading comment is not part of the statement")
            << u"/* note */ select 1;\n-- why\ninsert into t values (1);"_s
            << QStringList{u"SQL@1:select 1"_s, u"SQL@3:insert into t values (1)"_s};
        QTest::newRow("terminator inside a string")
            << u"insert into t values ('a;b');select 2;"_s
            << QStringList{u"SQL@1:insert into t values ('a;b')"_s, u"SQL@1:select 2"_s};
        // A doubled quote stays inside the string, so the ; after it does not end the statement.
        QTest::newRow("doubled quote inside a string")
            << u"select 'it''s; fine' from x;select 3;"_s
            << QStringList{u"SQL@1:select 'it''s; fine' from x"_s, u"SQL@1:select 3"_s};
        QTest::newRow("terminator inside a quoted name")
            << u"create table \"a;b\" (\"x\"\"; y\" int);"_s
            << QStringList{u"SQL@1:create table \"a;b\" (\"x\"\"; y\" int)"_s};
        QTest::newRow("terminator inside a line comment")
            << u"select 1 -- ; not the end\nfrom x;"_s
            << QStringList{u"SQL@1:select 1 -- ; not the end\nfrom x"_s};
        QTest::newRow("terminator inside a block comment, lines counted through it")
            << u"select /* ;\n;\n */ 1 from x;\nselect 2;"_s
            << QStringList{u"SQL@1:select /* ;\n;\n */ 1 from x"_s, u"SQL@4:select 2"_s};
        QTest::newRow("multi-line string counts its lines")
            << u"insert into t values ('a\nb;\nc');\nselect 2;"_s
            << QStringList{u"SQL@1:insert into t values ('a\nb;\nc')"_s, u"SQL@4:select 2"_s};
        // Inside q'{...}' neither the ; nor the lone quote ends anything until the closing }' is
        // reached.
        QTest::newRow("q-string")
            << u"select q'{a;'b}' from rdb$database;select 2;"_s
            << QStringList{u"SQL@1:select q'{a;'b}' from rdb$database"_s, u"SQL@1:select 2"_s};
        // SET TERM gives a piece of its own: its argument is the new terminator, and its text
        // stops before the old terminator. Until SET TERM ; ^, the ; inside the body is plain
        // text.
        QTest::newRow("SET TERM around a procedure body")
            << u"SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  INSERT INTO T VALUES (1);\n"
               u"END^\nSET TERM ; ^\nSELECT 1 FROM RDB$DATABASE;"_s
            << QStringList{u"TERM(^)@1:SET TERM ^"_s,
                           u"SQL@2:CREATE PROCEDURE P AS\nBEGIN\n  INSERT INTO T VALUES (1);\nEND"_s,
                           u"TERM(;)@6:SET TERM ;"_s, u"SQL@7:SELECT 1 FROM RDB$DATABASE"_s};
        QTest::newRow("multi-character terminator, lower case")
            << u"set term !! ;\nexecute block as begin end!!\nset term ;!!\nselect 1;"_s
            << QStringList{u"TERM(!!)@1:set term !!"_s, u"SQL@2:execute block as begin end"_s,
                           u"TERM(;)@3:set term ;"_s, u"SQL@4:select 1"_s};
        // Only COMMIT or ROLLBACK with optional WORK and RETAIN count as transaction control, so
        // ROLLBACK TO SAVEPOINT is passed on as SQL.
        QTest::newRow("transaction control")
            << u"COMMIT;\ncommit work;\nROLLBACK WORK;\nCOMMIT RETAIN;\nrollback work retain;\n"
               u"ROLLBACK TO SAVEPOINT S1;"_s
            << QStringList{u"COMMIT@1:COMMIT"_s,       u"COMMIT@2:commit work"_s,
                           u"ROLLBACK@3:ROLLBACK WORK"_s, u"COMMIT_RETAIN@4:COMMIT RETAIN"_s,
                           u"ROLLBACK_RETAIN@5:rollback work retain"_s,
                           u"SQL@6:ROLLBACK TO SAVEPOINT S1"_s};
        // SET NAMES and SET LIST are ignored, while SET GENERATOR and SET STATISTICS are not
        // script settings and pass through as SQL.
        QTest::newRow("script settings")
            << u"SET AUTODDL OFF;\nset auto on;\nSET SQL DIALECT 1;\nSET NAMES WIN1251;\n"
               u"SET LIST ON;\nSET GENERATOR G TO 5;\nSET STATISTICS INDEX I1;"_s
            << QStringList{u"AUTODDL(OFF)@1:SET AUTODDL OFF"_s, u"AUTODDL(ON)@2:set auto on"_s,
                           u"DIALECT(1)@3:SET SQL DIALECT 1"_s, u"IGNORED@4:SET NAMES WIN1251"_s,
                           u"IGNORED@5:SET LIST ON"_s, u"SQL@6:SET GENERATOR G TO 5"_s,
                           u"SQL@7:SET STATISTICS INDEX I1"_s};
        QTest::newRow("Windows line ends")
            << u"select 1;\r\n\r\nselect 2\r\n;\r\n"_s
            << QStringList{u"SQL@1:select 1"_s, u"SQL@3:select 2"_s};
        // Each refused command becomes an Error piece, and the statement after it is still
        // returned.
        QTest::newRow("refused commands, parsing goes on")
            << u"CONNECT 'db.fdb';\ncreate database 'x.fdb';\nCREATE SCHEMA 'y';\n"
               u"DROP DATABASE;\nINPUT 'more.sql';\nselect 1;"_s
            << QStringList{u"ERROR@1:CONNECT 'db.fdb'"_s, u"ERROR@2:create database 'x.fdb'"_s,
                           u"ERROR@3:CREATE SCHEMA 'y'"_s, u"ERROR@4:DROP DATABASE"_s,
                           u"ERROR@5:INPUT 'more.sql'"_s, u"SQL@6:select 1"_s};
        QTest::newRow("CREATE DATABASE inside a comment is no statement")
            << u"/* CREATE DATABASE 'x'; */\nselect 1;"_s << QStringList{u"SQL@2:select 1"_s};
        // With ; as the terminator, SET TERM ; has no argument left, so it is refused with the
        // text SET TERM.
        QTest::newRow("bad settings")
            << u"SET AUTODDL MAYBE;\nSET SQL DIALECT 5;\nSET TERM ;"_s
            << QStringList{u"ERROR@1:SET AUTODDL MAYBE"_s, u"ERROR@2:SET SQL DIALECT 5"_s,
                           u"ERROR@3:SET TERM"_s};
        // An unclosed string swallows the rest of the script, terminators included, into one Error
        // piece that starts on the statement's line.
        QTest::newRow("unclosed string ends the script with an error")
            << u"select 1;\ninsert into t values ('abc);\nselect 2;"_s
            << QStringList{u"SQL@1:select 1"_s,
                           u"ERROR@2:insert into t values ('abc);\nselect 2;"_s};
        QTest::newRow("unclosed comment")
            << u"select 1;\n/* never closed\nselect 2;"_s
            << QStringList{u"SQL@1:select 1"_s, u"ERROR@2:/* never closed\nselect 2;"_s};
        QTest::newRow("unclosed quoted name")
            << u"select \"abc from t;"_s << QStringList{u"ERROR@1:select \"abc from t;"_s};
        QTest::newRow("unclosed q-string")
            << u"select q'{abc' from t;"_s << QStringList{u"ERROR@1:select q'{abc' from t;"_s};
    }

    void splits()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QCOMPARE(parseAll(script), expected);
    }

    void errorTextsSayWhy()
    {
        QStringList errors;
        parseAll(u"select 1;\n\ninsert into t values ('x\n\n"_s, &errors);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(u"строка"_s) && errors[0].contains(u"в строке 3"_s),
                 qPrintable(errors[0]));

        errors.clear();
        parseAll(u"CONNECT 'a';"_s, &errors);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(u"CONNECT"_s), qPrintable(errors[0]));
    }

    // With ^ set before the script, ; is plain text, and the last piece needs no terminator.
    void initialTerminatorIsConfigurable()
    {
        TIBSQLParser parser;
        parser.SetTerminator(u"^"_s);
        parser.SetScript(u"select 1; select 2^select 3"_s);
        QStringList pieces;
        TIBParsedStatement statement;
        while (parser.NextStatement(statement))
            pieces.append(statement.text);
        QCOMPARE(pieces, (QStringList{u"select 1; select 2"_s, u"select 3"_s}));
    }

    void parseReportsEveryError()
    {
        TIBSQLParser parser;
        parser.SetScript(QStringList{u"select 1;"_s, u"CONNECT 'x';"_s, u"SET TERM ^ ;"_s,
                                     u"select 2^"_s, u"INPUT 'y'^"_s});
        QSignalSpy spy(&parser, &TIBSQLParser::OnError);
        // Parse returns false when any piece was refused, yet it still reports every error.
        QVERIFY(!parser.Parse());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(1).toString(), u"CONNECT 'x'"_s);
        QCOMPARE(spy.at(0).at(2).toInt(), 2);
        QCOMPARE(spy.at(1).at(1).toString(), u"INPUT 'y'"_s);
        QCOMPARE(spy.at(1).at(2).toInt(), 5);
        // Parsing again starts over with the initial terminator.
        QVERIFY(!parser.Parse());
        // The spy keeps counting, so the second run adds the same two errors. Afterwards
        // CurrentTerminator reads ; even though the script switched to ^.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(parser.CurrentTerminator(), u";"_s);
    }
};

QTEST_GUILESS_MAIN(TestIBSQLParser)
#include "tst_ibsqlparser.moc"

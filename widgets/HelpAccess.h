#pragma once
// Help. The compiled help file of the application has an HTML counterpart here: the folder
// "help" beside the help file's place (beside the program for a bare name), holding
// "first.htm" (contents), one page "<keyword>.htm" per keyword, "index.htm" (the keyword
// index) and "search.htm" (full-text search, the query in the address's "q"). Pages open in
// the user's browser.

#include <QString>

// The folder of HTML pages that stands for HelpFile.
QString HelpFolderFor(const QString& HelpFile);

// Pages open through the shell's "open" of the user-interface services. Each raises ETerravox "Компонент
// Microsoft HTML Help отсутствует" when no browser opens. Topic: a page name, optionally after "::/" as in
// compiled help links.
void ShowHelpTopic(const QString& HelpFile, const QString& Topic);
// The keyword's page, or the index when the keyword has no page.
void ShowHelpKeyword(const QString& HelpFile, const QString& Keyword);
void SearchHelpText(const QString& HelpFile, const QString& Query);

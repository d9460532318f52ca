#pragma once
// Help. The compiled help file of the application has an HTML counterpart here: the folder
// "help" beside the help file's place (beside the program for a bare name), holding
// "first.htm" (contents), one page "<keyword>.htm" per keyword, "index.htm" (the keyword
// index) and "search.htm" (full-text search, the query in the address's "q"). Pages open in
// the user's browser.

#include <QString>

// The folder of HTML pages that stands for HelpFile.
QString HelpFolderFor(const QString& HelpFile);

// Whether the help's folder of pages is there at all.
bool HelpInstalled(const QString& HelpFile);
// The message that help is missing, naming the folder it was looked for in.
QString HelpNotInstalledText(const QString& HelpFile);
// False, after telling the user in a message box, when help is not installed.
bool CheckHelpInstalled(const QString& HelpFile);

// Pages open through the shell's "open" of the user-interface services. Without the help folder
// each shows the message box of CheckHelpInstalled and opens nothing. Each raises ETerravox
// "Компонент Microsoft HTML Help отсутствует" naming the page's file when no browser opens. Topic: a page name,
// optionally after "::/" as in compiled help links; a topic without a page opens the index.
void ShowHelpTopic(const QString& HelpFile, const QString& Topic);
// The keyword's page, or the index when the keyword has no page.
void ShowHelpKeyword(const QString& HelpFile, const QString& Keyword);
void SearchHelpText(const QString& HelpFile, const QString& Query);

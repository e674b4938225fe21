#pragma once

class QComboBox;

// Makes typing into an editable combo box plain: what is typed stays exactly as typed. Qt's
// defaults would complete a typed "1" to the first matching item inline, add the text to the
// list on Enter, and on Enter replace it by an item that matches it but for case.
void MakeTypingPlain(QComboBox *box);

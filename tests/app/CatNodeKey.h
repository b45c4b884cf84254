#pragma once
// The key of a journal page's category node, as the tests name the nodes.
#include "Jrn_CatFr.h"

inline QVariant TestNodeKey(quint16 Kind, int Value = 0, int ParentValue = 0, const QString &Tag = {})
{
    TJrnCatFr::TNodeData d;
    d.Kind = Kind;
    d.Value = Value;
    d.ParentValue = ParentValue;
    d.Tag = Tag;
    return TJrnCatFr::NodeKey(d);
}

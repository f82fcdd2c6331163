.pragma library

// The first item below root (itself included) with the objectName.
function find(root, name) {
    if (!root)
        return null
    if (root.objectName === name)
        return root
    var kids = []
    var i
    if (root.children)
        for (i = 0; i < root.children.length; ++i)
            kids.push(root.children[i])
    if (root.contentItem && kids.indexOf(root.contentItem) < 0)
        kids.push(root.contentItem)
    for (i = 0; i < kids.length; ++i) {
        var f = find(kids[i], name)
        if (f)
            return f
    }
    return null
}

// Every item below root whose objectName starts with the prefix.
function findAll(root, prefix, out) {
    out = out || []
    if (!root)
        return out
    if (String(root.objectName).indexOf(prefix) === 0)
        out.push(root)
    if (root.children)
        for (var i = 0; i < root.children.length; ++i)
            findAll(root.children[i], prefix, out)
    return out
}

#pragma once

#include "scene/model_import.h"

#include <assimp/matrix4x4.h>

struct aiNode;
struct aiScene;

// Depth-first walk of one Assimp node: appends the node's triangles, placed by parent x the
// node's own transformation, then walks its children.
void appendAssimpNodeTriangles(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent,
                               TriangleList *out);

#pragma once

#include "threed/preview/gl/color.h"
#include "threed/preview/gl/shader.h"
#include "threed/tri/matrix.h"
#include "threed/tri/vector_w.h"
#include "threed/tri/vertex.h"

namespace zorv::gl {

// Per-fragment Phong lighting with one directional light.
struct PhongShader {
  tri::Matrix Matrix;            // projection x view
  tri::Vertex LightDirection;    // towards the light; expected to be of unit length
  tri::Vertex CameraPosition;    // the eye, in model space
  Color ObjectColor;
  Color AmbientColor;
  Color DiffuseColor;
  Color SpecularColor;
  float SpecularPower = 0;       // shininess exponent

  tri::VectorW Vertex(tri::Vertex v) const { return Matrix.MulPositionW(v); }
  Color Fragment(tri::Vertex position, tri::Vertex normal) const;
};

static_assert(Shader<PhongShader>);

// A shader with the usual material: object colour all 0 (the caller sets it),
// ambient 0.2 grey, diffuse 0.8 grey, white specular, shininess 32.
PhongShader NewPhongShader(const tri::Matrix& matrix, tri::Vertex lightDirection,
                           tri::Vertex cameraPosition);

}  // namespace zorv::gl

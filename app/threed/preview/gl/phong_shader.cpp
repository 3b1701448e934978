#include "threed/preview/gl/phong_shader.h"

#include <cmath>

namespace zorv::gl {
namespace {

// max(x, 0) in double precision: NaN stays NaN, and -0 becomes +0.
float PositivePart(float x) {
  const double d = x;
  if (std::isnan(d)) return x;
  return d > 0 ? x : 0.0f;
}

// The light of a fragment whose normal could not be computed (a triangle
// without area): a fixed, slightly over-bright grey, so such fragments still
// show instead of coming out as NaN bytes.
constexpr Color kFallbackLight{0.6997561f, 0.6997561f, 0.6997561f, 1.6246951f};

}  // namespace

PhongShader NewPhongShader(const tri::Matrix& matrix, tri::Vertex lightDirection,
                           tri::Vertex cameraPosition) {
  PhongShader s;
  s.Matrix = matrix;
  s.LightDirection = lightDirection;
  s.CameraPosition = cameraPosition;
  s.ObjectColor = {0, 0, 0, 0};
  s.AmbientColor = {0.2f, 0.2f, 0.2f, 1};
  s.DiffuseColor = {0.8f, 0.8f, 0.8f, 1};
  s.SpecularColor = {1, 1, 1, 1};
  s.SpecularPower = 32;
  return s;
}

Color PhongShader::Fragment(tri::Vertex p, tri::Vertex n) const {
  const tri::Vertex& l = LightDirection;
  const float diffuse = PositivePart(n.Dot(l));
  Color light = AmbientColor.Add(DiffuseColor.MulScalar(diffuse));
  if (diffuse > 0 && SpecularPower > 0) {
    const tri::Vertex toEye = CameraPosition.Sub(p);
    const tri::Vertex v = toEye.MulScalar(1 / toEye.Length());
    const tri::Vertex r = l.Negate().Reflect(n);
    const float spec = PositivePart(v.Dot(r));
    if (spec > 0) {
      const auto power = static_cast<float>(
          std::pow(static_cast<double>(spec), static_cast<double>(SpecularPower)));
      light = light.Add(SpecularColor.MulScalar(power));
    }
  }
  if (std::isnan(light.R)) light = kFallbackLight;
  return ObjectColor.Mul(light).Min({1, 1, 1, 1}).Alpha(ObjectColor.A);
}

}  // namespace zorv::gl

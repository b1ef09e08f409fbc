// The scene writer's text language: one object a line, each named; later
// lines refer to earlier objects by name, and every name becomes the
// object's user id (the engine's id of the name). Scene nodes that nothing
// refers to become children of the world, so that the world is the file's
// only root; other objects that nothing refers to are refused.
//
// Objects, as the file format has them:
//   file version=3 identifier=qv3d compress=1 objectversion=1 up=0,1,0
//   camera cam fovy=60 aspect=1.7778 near=0.1 far=100 at=0,0,5
//   background bg color=0,0,64,255
//   array pos size=2 components=3 values=-1,-1,0,1,-1,0,0,1,0
//   buffer vb positions=pos normals=n texcoords=uv attributes=name:array,...
//   indices tri values=0,1,2                 (an index buffer of triangles)
//   strips tri values=0,1,2 lengths=3        (a triangle strip array)
//   compositing cm blending=68 depthtest=1 depthwrite=1 threshold=0 offset=FACTOR,UNITS
//   polygon pm culling=162 shading=165 winding=168
//   material mat diffuse=200,40,40,255 ambient=51,51,51 emissive=0,0,0 specular=0,0,0 shininess=0
//   fog fg color=0,0,0 near=1 far=10
//   appearance app material=mat compositing=cm polygon=pm fog=fg layer=0 textures=tex
//   image img format=99 width=2 height=2 pixels=255,0,0,... palette=... (mutable=1: no pixels)
//   combiner cmb color=20,1,31,30,28 alpha=22,1,31   (function, scale, sources)
//   texture tex image=img blending=228 wrap=241,241 filters=208,210 combiner=cmb
//   sprite sp image=img appearance=app scaled=1 crop=0,0,2,2
//   sequence seq interpolation=176 repeat=192 duration=1000 components=3 times=0,1000 values=0,0,0,10,0,0
//   controller ctl speed=1 weight=1 interval=0,0
//   track trk sequence=seq controller=ctl property=275
//   xref ball file=ball.qv                   (the first root of another scene file)
//   xref grass file=grass.png image=1 flags=0  (an image file, for textures)
//   light sun mode=129 color=255,255,255 intensity=1
//   group g children=a,b tracks=trk
//   mesh m buffer=vb indices=tri appearance=app
//   morphmesh mm buffer=vb indices=tri appearance=app targets=vb2 weights=0.5
//   world w camera=cam background=bg children=g
//
// Every scene node (camera, light, group, mesh, morphmesh, skinmesh, sprite)
// also takes at=X,Y,Z, rotate=DEGREES,AX,AY,AZ or lookat=X,Y,Z (turns the
// node's -z axis towards the point, its y axis towards `up` of the file
// line), scale=S or scale=SX,SY,SZ, visible=0, pickable=0, alpha=0..255,
// scope=N and tracks=....
//
// Any object takes id=NAME: its user id is that of NAME instead of its own
// name, so several objects may carry one name (the label places of a
// screen's buttons, all called "label").
//
// Generated geometry (objectversion=2): a shape is geometry, not an
// object; meshes are made of shapes:
//   shape s kind=plane size=W,H cells=A,B
//   shape s kind=box size=X,Y,Z
//   shape s kind=cylinder radius=R height=H segments=16 caps=1
//   shape s kind=capsule radius=R length=L segments=12 rings=8
//   shape s kind=sphere radius=R segments=16 rings=8
//   shape s kind=disc radius=R segments=16
//   shape s kind=ring radius=R width=W angles=FROM,TO segments=16   (a band inside radius R)
// each placed by at=, rotate=, scale= (or, for cylinders and capsules,
// from=X,Y,Z to=X,Y,Z along their axis), with uv=SU,SV scaling its texture
// coordinates and bone=B tying it to a skeleton's bone;
//   mesh m parts=a+b,c appearance=app1,app2
// makes one vertex buffer of the shapes and one submesh per comma.
//
// Skeletons, poses and clips (objectversion=2):
//   bone hips at=0,0,90                       (a joint; at/rotate relative to the parent)
//   bone spine parent=hips at=0,0,20
//   pose crouch at.hips=0,0,60 rot.spine=20,1,0,0     (a bone's own translation and orientation)
//   pose crouch_left mirror=crouch_right base=other   (mirrored through x = 0, _l and _r swapped)
//   clip "ready idle" start=2000 length=1500 loop=1   (a stretch of the animation time, in ms)
//   key "ready idle" time=0 pose=crouch               (the skeleton's pose at a time of a clip; time=end)
//   skinmesh keeper parts=a,b appearance=app skeleton=hips
// The skinned mesh writes its skeleton: every bone under the root, in the
// order of the bone lines, animated through every key (quaternion tracks,
// and translation tracks for bones a pose moves); each vertex follows the
// bone of its shape ("bone_indices", "bone_weights").
//
// Any object line may take objectversion=1|2 to write that object's body
// in the other version than the file line's (an extended background, for
// one, clears depth to 0).
//
// Other lines: `include FILE` reads another description (relative to this
// one) in place. Quoted words may hold blanks; '#' starts a comment.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv_SceneWriter.h"

namespace qvtool {

struct AnimationClip {
  std::string name;
  int32_t start = 0;
  int32_t length = 0;
  bool loop = false;
};

struct SceneDescription {
  Bytes file;
  // The clip lines, in their order.
  std::vector<AnimationClip> clips;
};

// "PATH:LINE: what is wrong".
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole file; false when it cannot.
typedef std::function<bool(const std::string& path, std::string& text)> TextReader;
TextReader fileReader();

SceneDescription describeScene(const std::string& path, const TextReader& read = fileReader());
// A text in memory, named `path` in messages and for its includes.
SceneDescription describeSceneText(const std::string& text, const std::string& path,
                                   const TextReader& read = fileReader());

// The two clip-table files of the engine's animation takes: the names, one
// a line, and "start length loop" lines in the same order.
std::string clipNamesText(const std::vector<AnimationClip>& clips);
std::string clipTableText(const std::vector<AnimationClip>& clips);

}  // namespace qvtool

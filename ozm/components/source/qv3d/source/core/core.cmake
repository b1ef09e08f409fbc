# Object model and animation: the counted object root, the engine object
# with its find, duplicate and animate walk, the precondition check,
# matrices and transforms, keyframes, tracks and animators.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_MemoryObjectBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Throw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_QVBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_KeyframeChain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Animator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_AnimationTrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_AnimationEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Transformable.cpp
)

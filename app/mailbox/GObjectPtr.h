#pragma once
// Owners of GMime's objects: each GObject is released when its owner goes.
#include <glib-object.h>

#include <memory>

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

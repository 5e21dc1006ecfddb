/* A stand-in for the OpenCL loader (built as libOpenCL.so.1), so that clprobe's tests choose the devices the
 * machine reports. It exports the five entry points clprobe calls and answers them as a runtime would,
 * from two environment variables:
 *
 *   CLSTUB_PLATFORMS  platforms separated by '|', each a list of devices separated by ';', each device
 *                     "type:name" with type one of gpu, cpu, acc, default, gpu+default; an empty platform
 *                     has no device. Unset or empty: no platform.
 *   CLSTUB_FAIL       failures to inject, separated by ',': "count" and "ids" (the two platform queries),
 *                     "pname:i" (name of platform i), "dcount:i" and "dids:i" (the two device queries of
 *                     platform i), "dname:i.j" and "dtype:i.j" (name and type of device j of platform i).
 *
 * Info queries follow the runtime's rule: a buffer smaller than the value gives CL_INVALID_VALUE. Device
 * lists are filtered by the asked type as a runtime filters them, so device numbers depend on that type. */
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STUB_MAX_PLATFORMS 8
#define STUB_MAX_DEVICES 8
#define STUB_MAX_NAME 1024

struct stub_device {
  cl_device_type type;
  char name[STUB_MAX_NAME];
};

struct stub_platform {
  char name[32];
  int ndev;
  struct stub_device dev[STUB_MAX_DEVICES];
};

static struct stub_platform stub_platforms[STUB_MAX_PLATFORMS];
static int stub_nplat = -1; /* -1: not read yet */

/* Platform and device handles are pointers into the tables above. */

static cl_device_type stub_type(const char* text, size_t n) {
  if (n == 3 && strncmp(text, "gpu", 3) == 0) return CL_DEVICE_TYPE_GPU;
  if (n == 3 && strncmp(text, "cpu", 3) == 0) return CL_DEVICE_TYPE_CPU;
  if (n == 3 && strncmp(text, "acc", 3) == 0) return CL_DEVICE_TYPE_ACCELERATOR;
  if (n == 7 && strncmp(text, "default", 7) == 0) return CL_DEVICE_TYPE_DEFAULT;
  if (n == 11 && strncmp(text, "gpu+default", 11) == 0) return CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT;
  fprintf(stderr, "stub OpenCL: unknown device type '%.*s'\n", (int)n, text);
  abort();
}

static void stub_read(void) {
  if (stub_nplat >= 0) return;
  stub_nplat = 0;
  const char* spec = getenv("CLSTUB_PLATFORMS");
  if (spec == NULL || *spec == '\0') return;
  const char* p = spec;
  for (;;) {
    struct stub_platform* pl = &stub_platforms[stub_nplat];
    snprintf(pl->name, sizeof pl->name, "Stub platform %d", stub_nplat);
    ++stub_nplat;
    const char* end = p + strcspn(p, "|");
    while (p < end) {
      const char* dend = p;
      while (dend < end && *dend != ';') ++dend;
      const char* colon = memchr(p, ':', (size_t)(dend - p));
      if (colon == NULL || pl->ndev == STUB_MAX_DEVICES) {
        fprintf(stderr, "stub OpenCL: bad device '%.*s'\n", (int)(dend - p), p);
        abort();
      }
      struct stub_device* d = &pl->dev[pl->ndev++];
      d->type = stub_type(p, (size_t)(colon - p));
      snprintf(d->name, sizeof d->name, "%.*s", (int)(dend - colon - 1), colon + 1);
      p = dend < end ? dend + 1 : dend;
    }
    if (*end == '\0' || stub_nplat == STUB_MAX_PLATFORMS) break;
    p = end + 1;
  }
}

/* True when CLSTUB_FAIL holds the token what (with its ":i" or ":i.j" suffix). */
static int stub_fails(const char* what) {
  const char* list = getenv("CLSTUB_FAIL");
  if (list == NULL) return 0;
  const size_t n = strlen(what);
  for (const char* p = list; *p != '\0';) {
    const size_t len = strcspn(p, ",");
    if (len == n && strncmp(p, what, n) == 0) return 1;
    p += len;
    if (*p == ',') ++p;
  }
  return 0;
}

static int stub_platform_index(cl_platform_id id) {
  for (int i = 0; i < stub_nplat; ++i)
    if ((void*)id == (void*)&stub_platforms[i]) return i;
  return -1;
}

static int stub_device_index(cl_device_id id, int* iplat) {
  for (int i = 0; i < stub_nplat; ++i)
    for (int j = 0; j < stub_platforms[i].ndev; ++j)
      if ((void*)id == (void*)&stub_platforms[i].dev[j]) {
        *iplat = i;
        return j;
      }
  return -1;
}

static cl_int stub_info(const void* value, size_t size, size_t param_value_size, void* param_value,
                        size_t* param_value_size_ret) {
  if (param_value != NULL) {
    if (param_value_size < size) return CL_INVALID_VALUE;
    memcpy(param_value, value, size);
  }
  if (param_value_size_ret != NULL) *param_value_size_ret = size;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  stub_read();
  if (platforms == NULL && num_platforms == NULL) return CL_INVALID_VALUE;
  if (platforms != NULL && num_entries == 0) return CL_INVALID_VALUE;
  if (platforms == NULL ? stub_fails("count") : stub_fails("ids")) return CL_OUT_OF_HOST_MEMORY;
  if (num_platforms != NULL) *num_platforms = (cl_uint)stub_nplat;
  for (cl_uint i = 0; platforms != NULL && i < num_entries && (int)i < stub_nplat; ++i)
    platforms[i] = (cl_platform_id)(void*)&stub_platforms[i];
  return stub_nplat == 0 ? -1001 /* CL_PLATFORM_NOT_FOUND_KHR */ : CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                  size_t param_value_size, void* param_value,
                                                  size_t* param_value_size_ret) {
  const int i = stub_platform_index(platform);
  if (i < 0) return CL_INVALID_PLATFORM;
  if (param_name != CL_PLATFORM_NAME) return CL_INVALID_VALUE;
  char what[32];
  snprintf(what, sizeof what, "pname:%d", i);
  if (stub_fails(what)) return CL_OUT_OF_RESOURCES;
  const char* name = stub_platforms[i].name;
  return stub_info(name, strlen(name) + 1, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type,
                                               cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices) {
  const int i = stub_platform_index(platform);
  if (i < 0) return CL_INVALID_PLATFORM;
  if (devices == NULL && num_devices == NULL) return CL_INVALID_VALUE;
  if (devices != NULL && num_entries == 0) return CL_INVALID_VALUE;
  char what[32];
  snprintf(what, sizeof what, devices == NULL ? "dcount:%d" : "dids:%d", i);
  if (stub_fails(what)) return CL_OUT_OF_RESOURCES;
  cl_uint n = 0;
  const struct stub_platform* pl = &stub_platforms[i];
  for (int j = 0; j < pl->ndev; ++j) {
    if (device_type != CL_DEVICE_TYPE_ALL && (pl->dev[j].type & device_type) == 0) continue;
    if (devices != NULL && n < num_entries) devices[n] = (cl_device_id)(void*)&pl->dev[j];
    ++n;
  }
  if (num_devices != NULL) *num_devices = n;
  return n == 0 ? CL_DEVICE_NOT_FOUND : CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name,
                                                size_t param_value_size, void* param_value,
                                                size_t* param_value_size_ret) {
  int i = -1;
  const int j = stub_device_index(device, &i);
  if (j < 0) return CL_INVALID_DEVICE;
  const struct stub_device* d = &stub_platforms[i].dev[j];
  char what[32];
  if (param_name == CL_DEVICE_NAME) {
    snprintf(what, sizeof what, "dname:%d.%d", i, j);
    if (stub_fails(what)) return CL_OUT_OF_RESOURCES;
    return stub_info(d->name, strlen(d->name) + 1, param_value_size, param_value, param_value_size_ret);
  }
  if (param_name == CL_DEVICE_TYPE) {
    snprintf(what, sizeof what, "dtype:%d.%d", i, j);
    if (stub_fails(what)) return CL_OUT_OF_RESOURCES;
    return stub_info(&d->type, sizeof d->type, param_value_size, param_value, param_value_size_ret);
  }
  return CL_INVALID_VALUE;
}

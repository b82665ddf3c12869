// Stratova ray-casting kernel (Shader Model 5.0, compute). One thread per output pixel: cast a ray from the
// camera through the pixel centre, intersect it with every slice quad, sample the source at the hit and
// write premultiplied A, R, G, B into outBuf. Compiled at run time as "StratovaKernel", entry point main.

cbuffer CB : register(b0)
{
    int width;
    int height;
    int srcWidth;
    int srcHeight;
    int numInstances;
    int composite;
    int reserved0;
    int _pad0;
    float camPosX;
    float camPosY;
    float camPosZ;
    float _pad1;
    float vFwdX;
    float vFwdY;
    float vFwdZ;
    float _pad2;
    float vRightX;
    float vRightY;
    float vRightZ;
    float _pad3;
    float vUpX;
    float vUpY;
    float vUpZ;
    float _pad4;
    float tanHFov;
    float aspect;
    int dofQuality;
    float _pad6;
    int outRowFloats;
    int inRowFloats;
    int distRowFloats;
    int _pad7;
};

// One slice quad: centre and opacity, half-axes U and V, the source rectangle, brightness and bevel inset.
struct CloneInstance
{
    float4 c_alpha;  // center.xyz, alpha
    float4 u_depth;  // halfU.xyz, depth (unused here)
    float4 v_pad;    // halfV.xyz, uv_v1
    float4 pad_;     // uv_u0, brightness, uv_v0, uv_u1
    float4 pad2_;    // insetPx, 0, 0, 0
};

// The buffers are read and written as raw 32-bit words (byte addresses), which every HLSL compiler accepts;
// their bytes are those of the instance records (80 bytes each) and of arrays of floats.
ByteAddressBuffer instances : register(t0);
ByteAddressBuffer inBuf : register(t1);
ByteAddressBuffer distField : register(t2);
RWByteAddressBuffer outBuf : register(u0);

CloneInstance loadInstance(int i)
{
    uint at = (uint)i * 80;
    CloneInstance inst;
    inst.c_alpha = asfloat(instances.Load4(at));
    inst.u_depth = asfloat(instances.Load4(at + 16));
    inst.v_pad = asfloat(instances.Load4(at + 32));
    inst.pad_ = asfloat(instances.Load4(at + 48));
    inst.pad2_ = asfloat(instances.Load4(at + 64));
    return inst;
}

float4 loadPixel(int x, int y)
{
    int i = y * inRowFloats + 4 * x;
    return asfloat(inBuf.Load4((uint)i * 4));
}

// Bilinear sample of premultiplied pixels, clamped to the edge; transparent outside the unit square.
float4 sampleBilinearPremul(int W, int H, float u, float v)
{
    if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0))
        return float4(0.0, 0.0, 0.0, 0.0);
    float fx = (float)W * u - 0.5;
    float fy = (float)H * v - 0.5;
    float flx = floor(fx);
    float fly = floor(fy);
    float tx = fx - flx;
    float ty = fy - fly;
    int x0 = (int)flx;
    int y0 = (int)fly;
    int x1 = clamp(x0 + 1, 0, W - 1);
    int y1 = clamp(y0 + 1, 0, H - 1);
    x0 = clamp(x0, 0, W - 1);
    y0 = clamp(y0, 0, H - 1);
    float4 p00 = loadPixel(x0, y0);
    float4 p10 = loadPixel(x1, y0);
    float4 p01 = loadPixel(x0, y1);
    float4 p11 = loadPixel(x1, y1);
    float4 top = p00 + tx * (p10 - p00);
    float4 bottom = p01 + tx * (p11 - p01);
    return top + ty * (bottom - top);
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    int x = (int)id.x;
    int y = (int)id.y;
    if (x >= width || y >= height)
        return;

    float ndcX = ((float)x + 0.5) / (float)width * 2.0 - 1.0;
    float ndcY = ((float)y + 0.5) / (float)height * 2.0 - 1.0;
    float rxs = ndcX * tanHFov;
    float rys = ndcY * tanHFov / aspect;
    float3 camPos = float3(camPosX, camPosY, camPosZ);
    float3 dir = normalize(float3(vFwdX, vFwdY, vFwdZ) + float3(vRightX, vRightY, vRightZ) * rxs +
                           float3(vUpX, vUpY, vUpZ) * rys);

    int n = numInstances;
    bool translucent = n > 0 && loadInstance(0).c_alpha.w < 0.999;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float bestT = 1e30;

    for (int i = 0; i < n; ++i)
    {
        int idx = translucent ? (n - 1 - i) : i;
        CloneInstance inst = loadInstance(idx);
        float3 center = inst.c_alpha.xyz;
        float ia = inst.c_alpha.w;
        float3 U = inst.u_depth.xyz;
        float3 V = inst.v_pad.xyz;

        float3 N = cross(U, V);
        float nd = dot(N, dir);
        if (abs(nd) < 1e-8)
            continue;
        float t = dot(N, center - camPos) / nd;
        if (t <= 0.0)
            continue;
        if (!translucent && t >= bestT)
            continue;

        float3 dC = camPos + dir * t - center;
        float uu = dot(U, U);
        float vv = dot(V, V);
        float uvd = dot(U, V);
        float det = uu * vv - uvd * uvd;
        if (abs(det) < 1e-12)
            continue;
        float da = dot(dC, U);
        float db = dot(dC, V);
        float a = (vv * da - uvd * db) / det;
        float b = (uu * db - uvd * da) / det;
        if (a < -1.0 || a > 1.0 || b < -1.0 || b > 1.0)
            continue;

        float u = inst.pad_.x + (inst.pad_.w - inst.pad_.x) * (a + 1.0) * 0.5;
        float v = inst.pad_.z + (inst.v_pad.w - inst.pad_.z) * (b + 1.0) * 0.5;
        float4 src = sampleBilinearPremul(srcWidth, srcHeight, u, v);
        if (src.x < 0.5)
            continue;

        float insetPx = inst.pad2_.x;
        if (insetPx > 0.0)
        {
            int px = clamp((int)(u * (float)srcWidth), 0, srcWidth - 1);
            int py = clamp((int)(v * (float)srcHeight), 0, srcHeight - 1);
            float dEdge = asfloat(distField.Load((uint)(py * distRowFloats + px) * 4));
            if (dEdge < insetPx)
                continue;
        }

        src.yzw *= inst.pad_.y;
        src *= ia;
        if (!translucent)
        {
            acc = src;
            bestT = t;
        }
        else
        {
            acc = acc + src * (1.0 - acc.x);
            if (acc.x >= 0.999)
                break;
        }
    }

    int o = y * outRowFloats + 4 * x;
    outBuf.Store4((uint)o * 4, asuint(acc));
}

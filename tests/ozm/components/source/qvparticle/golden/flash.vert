precision highp float;
attribute vec3 g_vVecDirection;
attribute vec3 g_vSAG;  // Speed
                        // Acceleration
                        // Gravity
uniform vec3 g_vUniformDirection; // X offset
                                  // Y offset

attribute vec4 g_vColor;      // Color variation start
                              // Color variation end
                              // Alpha variation start
                              // Alpha variation end

uniform vec4 g_vColorStart;
uniform vec4 g_vColorEnd;

attribute vec2 g_vLife; // StartTime
                        // LifeSpan or period
attribute vec4 g_vLocation;

attribute vec3 g_vSSL;  // SizeStart
                        // SizeEnd
                        // Spin

uniform vec2 g_vWH;
uniform float g_fTime;
uniform float g_fEmissionUniform;
uniform float g_fPSSScale;


varying vec4 g_vOutColor;
varying vec2 g_vPointRotation;

varying vec2 g_vOffs;
varying vec2 g_vPart;

void setMotion(float fAge)
{
   vec3 dir;
    dir = g_vVecDirection + g_vUniformDirection;
    vec3 vecVelocity = dir * g_vSAG.x;
    
    vec3 vecAcceleration = dir * g_vSAG.y;
    
    vecAcceleration += vec3(0.0, -g_vSAG.z, 0.0);
    
    vec4 position = vec4(g_vLocation.xyz + vecVelocity * fAge + vecAcceleration * fAge * fAge * 0.5, 1.0);
    gl_Position = qv_ModelViewProjectionMatrix * position;
}

void setColor(float f)
{
    vec4 colorStart = vec4(g_vColorStart.rgb * g_vColor.x, g_vColorStart.a * g_vColor.z);
    vec4 colorEnd = vec4(g_vColorEnd.rgb * g_vColor.y, g_vColorEnd.a * g_vColor.w);
    g_vOutColor = mix(colorStart, colorEnd, f);
}

void setSize(float f)
{
    float sizeStart = g_vSSL.x;
    float sizeEnd = g_vSSL.y;
    gl_PointSize = g_fPSSScale * mix(sizeStart, sizeEnd, f) / gl_Position.w;
}

void main()
{
    qv_ffunction();
    
    float time = g_fTime - g_vLife.x;
    float startTime = 0.0;
    float lifeSpan = g_fEmissionUniform;
    if (g_vLife.y > 0.0)
    {
        float period = g_vLife.y;
        startTime = floor(time / period) * period;
    }
    
    float fAge = time - startTime;
    if (fAge >= 0.0 && fAge <= lifeSpan)
    {
        setMotion(fAge);

        float f = fAge / lifeSpan;
        setSize(f);
        setColor(f);
        
        
        g_vPart = vec2(1.0);
        g_vOffs = vec2(0.0);
        g_vPointRotation = vec2(0.5);
    }
    else
    {
        gl_PointSize = 0.0;
        g_vOutColor = vec4(0.0);
    }
}